// Brotli streams (RFC 7932): the compiled-in front end is stored this way.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"

namespace quorvil::core {

// Decompresses one complete stream; a truncated, corrupt or trailing-garbage input fails.
// `expected_size`, when known (the compiled-in files keep theirs), sizes the output at once:
// a file is then held in a block of its own size, not in one grown by doubling.
Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream,
                                                    std::size_t expected_size = 0);

// Compresses into one stream with the given quality (0-11) and window bits (10-24).
Result<std::vector<std::uint8_t>> brotli_compress(std::span<const std::uint8_t> data, int quality = 11,
                                                  int window_bits = 22);

}  // namespace quorvil::core
