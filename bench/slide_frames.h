// Screenshots shaped like slides for the screen-context benchmarks: 1920 × 1080 (320 × 180 in
// the smoke run), as encoded PNG bytes or as the raw pixels a capture gives.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "bench_size.h"
#include "core/png_codec.h"
#include "visual/visual_session.h"

namespace quorvil::bench {

inline std::uint32_t slide_width() { return sized(1920u, 320u); }
inline std::uint32_t slide_height() { return sized(1080u, 180u); }

// Coloured panels and rows of "text" strokes; `variant` moves the strokes, `layout` the panels.
inline core::RgbImage slide(int variant, int layout = 0) {
  const std::uint32_t width = slide_width();
  const std::uint32_t height = slide_height();
  core::RgbImage image{.pixels = std::vector<std::uint8_t>(std::size_t{width} * height * 3), .width = width,
                       .height = height};
  std::uint8_t* p = image.pixels.data();
  const auto shift = static_cast<std::uint32_t>(layout);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x, p += 3) {
      const bool stroke = (y / 6) % 4 == 0 && ((x + static_cast<std::uint32_t>(variant) * 37) / 5) % 3 != 0;
      const auto panel = static_cast<std::uint8_t>(40 * ((x / 240 + y / 270 + shift) % 5));
      p[0] = stroke ? 20 : static_cast<std::uint8_t>(200 - panel);
      p[1] = stroke ? 20 : static_cast<std::uint8_t>(180 + panel / 4);
      p[2] = stroke ? 30 : static_cast<std::uint8_t>(160 + panel / 2);
    }
  }
  return image;
}

inline visual::SharedBytes slide_png(int variant, int layout = 0) {
  return std::make_shared<const std::vector<std::uint8_t>>(*core::encode_png_rgb(slide(variant, layout)));
}

inline visual::RawImage raw_frame(int variant) {
  const auto rgb = slide(variant);
  visual::RawImage raw{.width = rgb.width, .height = rgb.height,
                       .pixels = std::vector<std::uint8_t>(rgb.pixels.size() / 3 * 4)};
  for (std::size_t i = 0, j = 0; i < rgb.pixels.size(); i += 3, j += 4) {
    raw.pixels[j] = rgb.pixels[i + 2];
    raw.pixels[j + 1] = rgb.pixels[i + 1];
    raw.pixels[j + 2] = rgb.pixels[i];
    raw.pixels[j + 3] = 255;
  }
  return raw;
}

}  // namespace quorvil::bench
