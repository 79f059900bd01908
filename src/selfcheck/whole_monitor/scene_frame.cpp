#include "selfcheck/whole_monitor/scene_frame.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace quorvil::selfcheck {
namespace {

constexpr std::uint64_t kEdge = 32;

bool plausible_cursor(const CursorPixels& cursor, std::uint64_t width) {
  const auto w = static_cast<std::int64_t>(width);
  const auto right = std::int64_t{cursor.x} + cursor.width;
  return cursor.width > 0 && cursor.width <= 32 && cursor.height >= 1 && cursor.height <= 32 &&
         cursor.x >= w - 32 && cursor.x < w && cursor.y >= -2 && cursor.y <= 16 && right >= 1 && right <= w + 1;
}

void count_mismatch(FrameStatistics& stats, std::uint64_t x, std::uint64_t y, std::uint64_t width,
                    std::uint64_t height) {
  if (!stats.outside_bounds_present) {
    stats.outside_bounds_present = true;
    stats.outside_min_x = stats.outside_max_x = x;
    stats.outside_min_y = stats.outside_max_y = y;
  } else {
    stats.outside_min_x = std::min(stats.outside_min_x, x);
    stats.outside_max_x = std::max(stats.outside_max_x, x);
    stats.outside_min_y = std::min(stats.outside_min_y, y);
    stats.outside_max_y = std::max(stats.outside_max_y, y);
  }
  ++stats.outside_scene_mismatches;
  ++(in_scene_foreground(x, y, width, height) ? stats.outside_foreground_mismatches
                                               : stats.outside_background_mismatches);
  if (y < kEdge) ++stats.outside_top_edge_mismatches;
  if (y + kEdge >= height) ++stats.outside_bottom_edge_mismatches;
  if (x < kEdge) ++stats.outside_left_edge_mismatches;
  if (x + kEdge >= width) ++stats.outside_right_edge_mismatches;
}

}  // namespace

bool in_scene_foreground(std::uint64_t x, std::uint64_t y, std::uint64_t width, std::uint64_t height) {
  return x >= width / 4 && x < 3 * width / 4 && y >= height / 3 && y < 2 * height / 3;
}

bool scene_white_at(std::uint64_t x, std::uint64_t y, std::uint64_t width, std::uint64_t height) {
  if (in_scene_foreground(x, y, width, height)) return ((x - width / 4) / 16 + (y - height / 3) / 16) % 2 == 0;
  return ((x / 32) * 13 + (y / 32) * 7 + 5) % 17 < 8;
}

FrameStatistics compute_scene_frame_statistics(const FrameView& frame, std::uint64_t width, std::uint64_t height,
                                               const CursorPixels& cursor) {
  FrameStatistics stats;
  if (width == 0 || height == 0 || width > kMostScenePixels || height > kMostScenePixels / width) return stats;
  if (frame.pixels.size() != 4 * width * height || frame.width != width) return stats;
  stats.dimensions_valid = frame.height == height;
  if (!stats.dimensions_valid || !plausible_cursor(cursor, width)) return stats;
  stats.bounds_valid = std::int64_t{cursor.y} + cursor.height > 0;
  if (!stats.bounds_valid) return stats;
  const std::int64_t cursor_right = std::int64_t{cursor.x} + cursor.width;
  const std::int64_t cursor_bottom = std::int64_t{cursor.y} + cursor.height;
  const auto* pixel = frame.pixels.data();
  // The scene's row is the same for every row of one 32-row block of the background and, in the
  // foreground's rows, of one 16-row block of its squares: it is worked out once per such block.
  std::vector<std::uint8_t> white(width);
  std::optional<std::pair<std::uint64_t, std::uint64_t>> white_for;
  for (std::uint64_t y = 0; y < height; ++y) {
    const auto row = static_cast<std::int64_t>(y);
    const bool cursor_row = row >= cursor.y && row < cursor_bottom;
    const bool foreground_row = y >= height / 3 && y < 2 * height / 3;
    const std::pair<std::uint64_t, std::uint64_t> block{y / 32, foreground_row ? (y - height / 3) / 16 + 1 : 0};
    if (white_for != block) {
      for (std::uint64_t x = 0; x < width; ++x) white[x] = scene_white_at(x, y, width, height) ? 1 : 0;
      white_for = block;
    }
    for (std::uint64_t x = 0; x < width; ++x, pixel += 4) {
      ++stats.pixels_scanned;
      const auto low = std::min({pixel[0], pixel[1], pixel[2]});
      const auto high = std::max({pixel[0], pixel[1], pixel[2]});
      const bool transparent = pixel[3] != 255;
      if (transparent) ++stats.non_opaque_pixels;
      const bool changed = transparent || high - low >= 9;
      const bool matches = !changed && (white[x] != 0 ? low > 246 : high < 9);
      const auto column = static_cast<std::int64_t>(x);
      if (cursor_row && column >= cursor.x && column < cursor_right) {
        ++stats.inside_pixels;
        if (!matches) ++stats.inside_changed_pixels;
      } else if (!matches) {
        count_mismatch(stats, x, y, width, height);
      }
    }
  }
  return stats;
}

bool shows_scene(const FrameStatistics& stats) {
  return stats.dimensions_valid && stats.bounds_valid && stats.non_opaque_pixels == 0 && stats.inside_pixels != 0 &&
         stats.inside_changed_pixels != 0 && stats.outside_scene_mismatches == 0;
}

}  // namespace quorvil::selfcheck
