#include "selfcheck/whole_monitor/scene_frame.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace quorvil::selfcheck {
namespace {

constexpr std::uint64_t kEdge = 32;

using PixelBytes = std::array<std::uint8_t, 4>;

// The bytes, B, G, R then A, a pixel of the scene may hold where the scene is white and where
// it is black: each colour within 8 shades of it (so a grey, nothing coloured), fully opaque.
constexpr PixelBytes kWhiteLowest{247, 247, 247, 255};
constexpr PixelBytes kWhiteHighest{255, 255, 255, 255};
constexpr PixelBytes kBlackLowest{0, 0, 0, 255};
constexpr PixelBytes kBlackHighest{8, 8, 8, 255};

// Whether each of `count` bytes lies within its bounds; one pass without early exits, which
// the compiler turns into wide instructions.
bool within(const std::uint8_t* bytes, const std::uint8_t* lowest, const std::uint8_t* highest, std::size_t count) {
  unsigned outside = 0;
  for (std::size_t i = 0; i < count; ++i) {
    outside |= static_cast<unsigned>(bytes[i] < lowest[i]) | static_cast<unsigned>(bytes[i] > highest[i]);
  }
  return outside == 0;
}

// Row y of a W × H scene as the bounds of each byte of a row of pixels that shows it: the one
// test of a pixel against the scene, for a pixel or a whole row at a time. The scene's row is
// the same for every row of one 32-row block of the background and, in the foreground's rows,
// of one 16-row block of its squares: it is worked out once per such block.
class SceneRow {
 public:
  SceneRow(std::uint64_t width, std::uint64_t height)
      : m_width(width), m_height(height), m_lowest(4 * width), m_highest(4 * width) {}

  void move_to(std::uint64_t y) {
    const bool foreground_row = y >= m_height / 3 && y < 2 * m_height / 3;
    const std::pair<std::uint64_t, std::uint64_t> block{y / 32, foreground_row ? (y - m_height / 3) / 16 + 1 : 0};
    if (m_block == block) return;
    m_block = block;
    for (std::uint64_t x = 0; x < m_width; ++x) {
      const bool white = scene_white_at(x, y, m_width, m_height);
      const auto at = static_cast<std::ptrdiff_t>(4 * x);
      std::ranges::copy(white ? kWhiteLowest : kBlackLowest, m_lowest.begin() + at);
      std::ranges::copy(white ? kWhiteHighest : kBlackHighest, m_highest.begin() + at);
    }
  }
  bool pixel_matches(const std::uint8_t* pixel, std::uint64_t x) const {
    return within(pixel, &m_lowest[4 * x], &m_highest[4 * x], 4);
  }
  bool row_matches(const std::uint8_t* row) const {
    return within(row, m_lowest.data(), m_highest.data(), m_lowest.size());
  }

 private:
  std::uint64_t m_width;
  std::uint64_t m_height;
  std::vector<std::uint8_t> m_lowest;
  std::vector<std::uint8_t> m_highest;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> m_block;
};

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
  SceneRow scene(width, height);
  for (std::uint64_t y = 0; y < height; ++y) {
    const auto row = static_cast<std::int64_t>(y);
    const bool cursor_row = row >= cursor.y && row < cursor_bottom;
    scene.move_to(y);
    stats.pixels_scanned += width;
    // A row of the scene outside the cursor adds nothing else: only other rows are counted
    // pixel by pixel.
    if (!cursor_row && scene.row_matches(pixel)) {
      pixel += 4 * width;
      continue;
    }
    for (std::uint64_t x = 0; x < width; ++x, pixel += 4) {
      if (pixel[3] != 255) ++stats.non_opaque_pixels;
      const bool matches = scene.pixel_matches(pixel, x);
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

bool every_pixel_shows_scene(const FrameView& frame) {
  SceneRow scene(frame.width, frame.height);
  const auto* row = frame.pixels.data();
  for (std::uint64_t y = 0; y < frame.height; ++y, row += 4 * frame.width) {
    scene.move_to(y);
    if (!scene.row_matches(row)) return false;
  }
  return true;
}

bool shows_scene(const FrameStatistics& stats) {
  return stats.dimensions_valid && stats.bounds_valid && stats.non_opaque_pixels == 0 && stats.inside_pixels != 0 &&
         stats.inside_changed_pixels != 0 && stats.outside_scene_mismatches == 0;
}

}  // namespace quorvil::selfcheck
