// A screen-like 1080p picture for the screenshot benchmarks: bands, a grid of "text" blocks
// and a mark of its seed, so that every seed gives a picture of its own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/png_codec.h"

namespace quorvil::bench {

inline std::vector<std::uint8_t> screen_png(std::uint32_t seed) {
  core::RgbImage image{std::vector<std::uint8_t>(1920 * 1080 * 3), 1920, 1080};
  for (std::uint32_t y = 0; y < 1080; ++y) {
    for (std::uint32_t x = 0; x < 1920; ++x) {
      const bool text = (y % 24 < 12) && ((x / 7 + y / 24 + seed) % 5 != 0) && x % 640 > 40;
      const auto shade = static_cast<std::uint8_t>(text ? 40 : 230 - (y / 60) * 3);
      auto* pixel = &image.pixels[(std::size_t{y} * 1920 + x) * 3];
      pixel[0] = shade;
      pixel[1] = static_cast<std::uint8_t>(shade + (x < 200 ? 10 : 0));
      pixel[2] = static_cast<std::uint8_t>(shade + ((seed * 37 + x / 97) % 3) * 8);
    }
  }
  // The seed's bits as dark columns in the corner: every seed a picture of its own.
  for (std::uint32_t bit = 0; bit < 32; ++bit) {
    if (((seed >> bit) & 1U) == 0) continue;
    for (std::uint32_t y = 1060; y < 1076; ++y) {
      for (std::uint32_t x = 1880 + bit; x < 1881 + bit; ++x) std::fill_n(&image.pixels[(std::size_t{y} * 1920 + x) * 3], 3, 0);
    }
  }
  return core::encode_png_rgb(image).value();
}

}  // namespace quorvil::bench
