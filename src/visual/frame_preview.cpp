#include "visual/frame_preview.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "core/png_codec.h"

namespace quorvil::visual {

Preview downsample_frame_rgb(const RawImage& frame, int width, int height) {
  const std::uint64_t src_w = frame.width;
  const std::uint64_t src_h = frame.height;
  if (width <= 0 || height <= 0 || src_w == 0 || src_h == 0 || frame.pixels.size() < src_w * src_h * 4) return {};
  const std::uint64_t w = static_cast<std::uint64_t>(width);
  const std::uint64_t h = static_cast<std::uint64_t>(height);
  Preview out;
  out.reserve(static_cast<std::size_t>(w * h * 3));
  const std::uint8_t* pixels = frame.pixels.data();
  for (std::uint64_t y = 0; y < h; ++y) {
    std::array<std::uint64_t, 4> rows;
    for (std::uint64_t k = 0; k < 4; ++k) rows[k] = std::min((8 * y + 2 * k + 1) * src_h / (8 * h), src_h - 1);
    for (std::uint64_t x = 0; x < w; ++x) {
      std::array<std::uint64_t, 4> columns;
      for (std::uint64_t k = 0; k < 4; ++k) columns[k] = std::min((8 * x + 2 * k + 1) * src_w / (8 * w), src_w - 1);
      std::uint32_t red = 0, green = 0, blue = 0;
      for (auto row : rows) {
        for (auto column : columns) {
          const std::uint8_t* p = pixels + (row * src_w + column) * 4;
          blue += p[0];
          green += p[1];
          red += p[2];
        }
      }
      out.push_back(static_cast<std::uint8_t>(red / 16));
      out.push_back(static_cast<std::uint8_t>(green / 16));
      out.push_back(static_cast<std::uint8_t>(blue / 16));
    }
  }
  return out;
}

core::Result<Preview> saved_image_signature(std::span<const std::uint8_t> bytes) {
  auto image = QV_TRY(core::decode_png_rgb(bytes, kMaxAcceptedFrameBytes));
  return core::resize_rgb(image, kPreviewWidth, kPreviewHeight).pixels;
}

double changed_fraction(const Preview& a, const Preview& b) {
  const std::size_t cells = a.size() / 3;
  if (a.size() != b.size() || cells == 0) return 1.0;
  std::size_t changed = 0;
  for (std::size_t i = 0; i < cells * 3; i += 3) {
    const int sum = std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]);
    if (sum > kChangedCellChannelSum) ++changed;
  }
  return static_cast<double>(changed) / static_cast<double>(cells);
}

}  // namespace quorvil::visual
