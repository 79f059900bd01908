// One frame measured against the fixture scene: the scene itself, mismatches and where they
// lie, and the frames and cursor rectangles measured not at all.
#include "selfcheck/whole_monitor/scene_frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvil::selfcheck {
namespace {

constexpr std::uint64_t kFrameWidth = 160;
constexpr std::uint64_t kFrameHeight = 90;
const CursorPixels kFrameCursor{static_cast<std::int32_t>(kFrameWidth) - 16, 0, 16, 16};

std::vector<std::uint8_t> scene(std::uint64_t width, std::uint64_t height) {
  std::vector<std::uint8_t> pixels;
  pixels.reserve(width * height * 4);
  for (std::uint64_t y = 0; y < height; ++y) {
    for (std::uint64_t x = 0; x < width; ++x) {
      const std::uint8_t v = scene_white_at(x, y, width, height) ? 255 : 0;
      pixels.insert(pixels.end(), {v, v, v, 255});
    }
  }
  return pixels;
}

void set(std::vector<std::uint8_t>& pixels, std::uint64_t x, std::uint64_t y, std::array<std::uint8_t, 4> bgra) {
  std::copy(bgra.begin(), bgra.end(), pixels.begin() + static_cast<std::ptrdiff_t>((y * kFrameWidth + x) * 4));
}

FrameStatistics measure(const std::vector<std::uint8_t>& pixels, CursorPixels cursor = kFrameCursor,
                        std::uint64_t frame_height = kFrameHeight) {
  return compute_scene_frame_statistics({pixels, kFrameWidth, frame_height}, kFrameWidth, kFrameHeight, cursor);
}

TEST(SceneFrameTest, TheSceneFollowsItsTwoPatterns) {
  // Background: ((x div 32)·13 + (y div 32)·7 + 5) mod 17 < 8; foreground from (40, 30) to (120, 60).
  EXPECT_TRUE(scene_white_at(0, 0, kFrameWidth, kFrameHeight));    // 5
  EXPECT_TRUE(scene_white_at(32, 0, kFrameWidth, kFrameHeight));   // 18 mod 17 = 1
  EXPECT_FALSE(scene_white_at(64, 0, kFrameWidth, kFrameHeight));  // 31 mod 17 = 14
  EXPECT_FALSE(scene_white_at(0, 32, kFrameWidth, kFrameHeight));  // 12
  EXPECT_TRUE(in_scene_foreground(40, 30, kFrameWidth, kFrameHeight));
  EXPECT_FALSE(in_scene_foreground(120, 30, kFrameWidth, kFrameHeight));
  EXPECT_TRUE(scene_white_at(40, 30, kFrameWidth, kFrameHeight));
  EXPECT_FALSE(scene_white_at(56, 30, kFrameWidth, kFrameHeight));
  EXPECT_TRUE(scene_white_at(56, 46, kFrameWidth, kFrameHeight));
}

TEST(SceneFrameTest, AVisibleCursorOverThePureSceneShowsTheScene) {
  auto pixels = scene(kFrameWidth, kFrameHeight);
  const auto unchanged = measure(pixels);
  EXPECT_EQ(unchanged.pixels_scanned, kFrameWidth * kFrameHeight);
  EXPECT_EQ(unchanged.inside_pixels, 256u);
  EXPECT_EQ(unchanged.inside_changed_pixels, 0u);
  EXPECT_FALSE(shows_scene(unchanged)) << "the cursor must be seen";
  set(pixels, kFrameWidth - 10, 3, {0, 0, 255, 255});
  const auto stats = measure(pixels);
  EXPECT_EQ(stats.inside_changed_pixels, 1u);
  EXPECT_EQ(stats.outside_scene_mismatches, 0u);
  EXPECT_TRUE(shows_scene(stats));
}

TEST(SceneFrameTest, CountsEachMismatchWhereItLies) {
  struct Case {
    const char* name;
    std::uint64_t x, y;
    std::array<std::uint8_t, 4> bgra;
    bool foreground, top, bottom, left, right;
    std::uint64_t non_opaque;
  };
  const Case cases[] = {
      {"grey 128 at the origin", 0, 0, {128, 128, 128, 255}, false, true, false, true, false, 0},
      {"white with one channel at 246", 40, 30, {255, 246, 255, 255}, true, true, false, false, false, 0},
      {"black where white belongs, bottom right", kFrameWidth - 1, kFrameHeight - 1, {0, 0, 0, 255}, false, false, true, false,
       true, 0},
      {"transparent", 80, 45, {255, 255, 255, 0}, true, false, false, false, false, 1},
  };
  for (const auto& c : cases) {
    auto pixels = scene(kFrameWidth, kFrameHeight);
    set(pixels, kFrameWidth - 10, 3, {0, 0, 255, 255});
    // Black where white belongs needs a white scene pixel there.
    if (c.bgra[0] == 0 && !scene_white_at(c.x, c.y, kFrameWidth, kFrameHeight)) set(pixels, c.x, c.y, {255, 255, 255, 255});
    else set(pixels, c.x, c.y, c.bgra);
    const auto stats = measure(pixels);
    EXPECT_EQ(stats.outside_scene_mismatches, 1u) << c.name;
    EXPECT_TRUE(stats.outside_bounds_present) << c.name;
    const std::array<std::uint64_t, 4> bounds{stats.outside_min_x, stats.outside_min_y, stats.outside_max_x,
                                              stats.outside_max_y};
    const std::array<std::uint64_t, 4> at{c.x, c.y, c.x, c.y};
    EXPECT_EQ(bounds, at) << c.name;
    EXPECT_EQ(stats.outside_foreground_mismatches, c.foreground ? 1u : 0u) << c.name;
    EXPECT_EQ(stats.outside_background_mismatches, c.foreground ? 0u : 1u) << c.name;
    EXPECT_EQ(stats.outside_top_edge_mismatches, c.top ? 1u : 0u) << c.name;
    EXPECT_EQ(stats.outside_bottom_edge_mismatches, c.bottom ? 1u : 0u) << c.name;
    EXPECT_EQ(stats.outside_left_edge_mismatches, c.left ? 1u : 0u) << c.name;
    EXPECT_EQ(stats.outside_right_edge_mismatches, c.right ? 1u : 0u) << c.name;
    EXPECT_EQ(stats.non_opaque_pixels, c.non_opaque) << c.name;
    EXPECT_FALSE(shows_scene(stats)) << c.name;
  }
}

// The measurement and the bare-scene test share one test of a pixel: both agree at each of its
// edges, in a row that otherwise shows the scene.
TEST(SceneFrameTest, APixelShowsTheSceneWithinEightShadesOfItsGreyAndFullyOpaque) {
  // (0, 0) is white and (64, 0) black; both lie in the top row, far from the cursor.
  struct Case {
    const char* name;
    std::uint64_t x;
    std::array<std::uint8_t, 4> bgra;
    bool shows;
  };
  const Case cases[] = {
      {"white at 247", 0, {247, 247, 247, 255}, true},
      {"white tinted within 247 to 255", 0, {255, 247, 251, 255}, true},
      {"white with one channel at 246", 0, {247, 246, 247, 255}, false},
      {"white not opaque", 0, {255, 255, 255, 254}, false},
      {"black at 8", 64, {8, 8, 8, 255}, true},
      {"black tinted within 0 to 8", 64, {0, 8, 3, 255}, true},
      {"black with one channel at 9", 64, {8, 8, 9, 255}, false},
      {"black not opaque", 64, {0, 0, 0, 0}, false},
  };
  ASSERT_TRUE(scene_white_at(0, 0, kFrameWidth, kFrameHeight));
  ASSERT_FALSE(scene_white_at(64, 0, kFrameWidth, kFrameHeight));
  for (const auto& c : cases) {
    auto pixels = scene(kFrameWidth, kFrameHeight);
    set(pixels, c.x, 0, c.bgra);
    EXPECT_EQ(every_pixel_shows_scene({pixels, kFrameWidth, kFrameHeight}), c.shows) << c.name;
    EXPECT_EQ(measure(pixels).outside_scene_mismatches, c.shows ? 0u : 1u) << c.name;
  }
}

TEST(SceneFrameTest, MeasuresNothingOfAWrongFrameOrAnImplausibleCursor) {
  const auto pixels = scene(kFrameWidth, kFrameHeight);
  const auto short_frame = scene(kFrameWidth, kFrameHeight - 1);
  FrameStatistics only_dimensions_checked;
  EXPECT_EQ(measure(short_frame, kFrameCursor, kFrameHeight - 1), only_dimensions_checked) << "one row short";
  only_dimensions_checked.dimensions_valid = true;
  struct Case {
    const char* name;
    CursorPixels cursor;
  };
  const std::int32_t w = kFrameWidth;
  const Case cases[] = {
      {"33 wide", {w - 32, 0, 33, 16}},
      {"too far left", {w - 33, 0, 16, 16}},
      {"at the right edge's outside", {w, 0, 1, 16}},
      {"too low", {w - 16, 17, 16, 16}},
      {"too high", {w - 16, -3, 16, 16}},
      {"two beyond the right edge", {w - 14, 0, 16, 16}},
      {"no height", {w - 16, 0, 16, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(measure(pixels, c.cursor), only_dimensions_checked) << c.name;
  EXPECT_EQ(measure(pixels, {w - 16, -2, 16, 2}), only_dimensions_checked) << "wholly above the display";
  EXPECT_TRUE(measure(pixels, {w - 15, 0, 16, 16}).bounds_valid) << "one pixel beyond the right edge";
}

}  // namespace
}  // namespace quorvil::selfcheck
