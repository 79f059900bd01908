// PNG files of raw pixels: 8-bit RGBA, rows top to bottom, each row filtered with "none" and
// all of them compressed by zlib.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/error.h"

namespace quorvil::core {

// `rgba` holds width × height × 4 bytes; refuses another length and an empty size.
Result<std::vector<std::uint8_t>> encode_rgba_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                  std::uint32_t height);

}  // namespace quorvil::core
