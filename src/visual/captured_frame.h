// One screenshot: when it was taken, and its B, G, R, A pixels without row padding.
#pragma once

#include <cstdint>
#include <vector>

namespace quorvil::visual {

inline constexpr std::uint64_t kMaxFramePixels = 16'777'216;  // 4096 × 4096

struct CapturedScreenFrame {
  // Wall-clock milliseconds since 1970, read just before the image was asked for; never negative.
  std::int64_t captured_at_ms = 0;
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The wall clock now in milliseconds since 1970, 0 before it.
std::int64_t wall_clock_ms();

}  // namespace quorvil::visual
