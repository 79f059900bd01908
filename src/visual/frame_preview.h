// Small colour previews of frames and how much two of them differ: the screen's change is
// always measured on these 64 × 36 grids, never on full frames.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/error.h"

namespace quorvil::visual {

// Pixels as captured: 4 bytes a pixel (blue, green, red, alpha), rows without padding.
struct RawImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// 64 × 36 cells of red, green, blue.
using Preview = std::vector<std::uint8_t>;

// A cell changes when its three channels differ by more than this in sum.
inline constexpr int kChangedCellChannelSum = 72;

// w × h cells of a raw frame, each the mean of 16 samples at one, three, five and seven
// eighths of the cell; empty when w·h is 0 or the frame holds fewer than 4·W·H bytes.
Preview downsample_frame_rgb(const RawImage& frame, int width, int height);

// The 64 × 36 area average of an encoded screenshot (PNG of at most 4 MiB); the decoder's
// text when it does not decode.
core::Result<Preview> saved_image_signature(std::span<const std::uint8_t> bytes);

// Changed cells over all cells; 1.0 when the lengths differ or either is empty.
double changed_fraction(const Preview& a, const Preview& b);

}  // namespace quorvil::visual
