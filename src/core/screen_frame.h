// One screenshot as the screen capture hands it on: when it was taken, and its B, G, R, A
// pixels without row padding.
#pragma once

#include <cstdint>
#include <vector>

namespace quorvil::core {

struct CapturedScreenFrame {
  // Wall-clock milliseconds since 1970, read just before the image was asked for; never negative.
  std::int64_t captured_at_ms = 0;
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace quorvil::core
