// Brotli streams (RFC 7932): the compiled-in front end is stored this way.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"

namespace quorvil::core {

// Decompresses one complete stream; a truncated, corrupt or trailing-garbage input fails.
Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream);

// Compresses into one stream with the given quality (0-11) and window bits (10-24).
Result<std::vector<std::uint8_t>> brotli_compress(std::span<const std::uint8_t> data, int quality = 11,
                                                  int window_bits = 22);

}  // namespace quorvil::core
