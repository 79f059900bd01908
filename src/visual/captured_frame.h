// One screenshot: when it was taken, and its B, G, R, A pixels without row padding; and a view
// of such pixels where they lie, for the checks that read a picture without owning it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/screen_frame.h"

namespace quorvil::visual {

inline constexpr std::uint64_t kMaxFramePixels = 16'777'216;  // 4096 × 4096

using CapturedScreenFrame = core::CapturedScreenFrame;

// Pixels read in place: B, G, R, A bytes (or R, G, B, A where a check takes the channels
// together), rows top to bottom without padding. Valid while the pixels it looks at live.
struct FrameView {
  std::span<const std::uint8_t> pixels;
  std::uint64_t width = 0;
  std::uint64_t height = 0;

  FrameView() = default;
  FrameView(std::span<const std::uint8_t> bytes, std::uint64_t columns, std::uint64_t rows)
      : pixels(bytes), width(columns), height(rows) {}
  // A frame is read wherever a view is.
  FrameView(const CapturedScreenFrame& frame) : pixels(frame.pixels), width(frame.width), height(frame.height) {}
};

// The wall clock now in milliseconds since 1970, 0 before it.
std::int64_t wall_clock_ms();

}  // namespace quorvil::visual
