// The pick of the cursor reference among the listed windows, and the lookup refused on the
// main thread.
#include "selfcheck/whole_monitor/cursor_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "shell/headless/headless_shell.h"

namespace quorvil::selfcheck {
namespace {

constexpr std::uint32_t kDisplayWidth = 1280;
constexpr std::uint32_t kDisplayHeight = 720;
// As wide and high as the pixel size above, so one point is one pixel unless a test passes other
// bounds.
constexpr DisplayBounds kCornerDisplay{0, 0, kDisplayWidth, kDisplayHeight};

// A window that qualifies when placed in the top right corner. The last two values are its window
// number and owning process, which the first test expects back unchanged.
ListedWindow cursor_at(double x, double y, double width = 16, double height = 16) {
  return {kCursorLayer, true, x, y, width, height, 77, 1234};
}

TEST(CursorReferenceTest, PicksTheOneCursorParkedInTheCorner) {
  OverlayQueryStats stats;
  // The first window covers the whole display at another layer and must not be counted. The second
  // touches the right edge exactly: 1264 + 16 = 1280.
  const std::vector<ListedWindow> windows = {{25, true, 0, 0, kDisplayWidth, kDisplayHeight, 5, 99}, cursor_at(1264, 0)};
  auto found = pick_cursor_reference(windows, kCornerDisplay, kDisplayWidth, kDisplayHeight, stats);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->pixels(), (CursorPixels{1264, 0, 16, 16}));
  EXPECT_EQ(found->window_number, 77u);
  EXPECT_EQ(found->owner_pid, 1234);
  EXPECT_EQ(stats.head.candidate_count, 1u);
  // Points at half the pixels: the same corner.
  OverlayQueryStats scaled;
  // The display is 640 points wide for 1280 pixels, a scale of 2, so x = 632 becomes 1264 and a
  // width of 8 becomes 16.
  const std::vector<ListedWindow> halved = {cursor_at(632, 0, 8, 8)};
  auto in_points = pick_cursor_reference(halved, {0, 0, 640, 360}, kDisplayWidth, kDisplayHeight, scaled);
  ASSERT_TRUE(in_points);
  EXPECT_EQ(in_points->pixels(), (CursorPixels{1264, 0, 16, 16}));
}

TEST(CursorReferenceTest, CountsOnlyWholeCornerWindowsAtTheCursorLevel) {
  struct Case {
    const char* name;
    std::vector<ListedWindow> windows;
    std::uint64_t count;
  };
  auto off_screen = cursor_at(1264, 0);
  off_screen.on_screen = false;
  auto other_level = cursor_at(1264, 0);
  other_level.layer = 26;
  // The corner has some slack: a right edge at 1260 + 16 = 1276 or 1265 + 16 = 1281 still counts,
  // but 1282 does not. The 33-wide window ends exactly at 1280, so its width is what rules it out.
  const std::vector<Case> cases = {
      {"none", {}, 0},
      {"two", {cursor_at(1264, 0), cursor_at(1260, 4)}, 2},
      {"half a pixel off", {cursor_at(1264.5, 0)}, 0},
      {"33 wide", {cursor_at(1247, 0, 33)}, 0},
      {"in the middle", {cursor_at(640, 360)}, 0},
      {"one beyond the right edge", {cursor_at(1265, 0)}, 1},
      {"two beyond the right edge", {cursor_at(1266, 0)}, 0},
      {"off screen", {off_screen}, 0},
      {"another level", {other_level}, 0},
  };
  for (const auto& c : cases) {
    OverlayQueryStats stats;
    auto found = pick_cursor_reference(c.windows, kCornerDisplay, kDisplayWidth, kDisplayHeight, stats);
    // The count is filled in on failure as well. None and two share one failure code, so the count
    // is what tells them apart.
    EXPECT_EQ(stats.head.candidate_count, c.count) << c.name;
    if (c.count == 1) {
      EXPECT_TRUE(found) << c.name;
    } else {
      ASSERT_FALSE(found) << c.name;
      EXPECT_EQ(found.error().failure, "whole_monitor_overlay_not_unique") << c.name;
    }
  }
}

// These windows sit at the cursor level but lack a usable number, owner or position. They yield a
// code of their own instead of being skipped, which would have ended as "not unique".
TEST(CursorReferenceTest, AQualifyingWindowWithoutItsNumbersIsInvalid) {
  auto no_number = cursor_at(1264, 0);
  no_number.number.reset();
  auto number_zero = cursor_at(1264, 0);
  number_zero.number = 0;
  auto no_owner = cursor_at(1264, 0);
  no_owner.owner_pid = 0;
  auto not_finite = cursor_at(NAN, 0);
  for (const auto& window : {no_number, number_zero, no_owner, not_finite}) {
    OverlayQueryStats stats;
    auto found = pick_cursor_reference(std::span(&window, 1), kCornerDisplay, kDisplayWidth, kDisplayHeight, stats);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().failure, "whole_monitor_overlay_cg_invalid");
  }
}

TEST(CursorReferenceTest, TheMainThreadNeverLooks) {
  shell::HeadlessShell shell;
  // Makes the test's own thread the main one, so the lookup below is refused for where it runs.
  // The failure code is shared with a missing permission.
  shell.adopt_current_thread_as_main();
  const host::AppHandle app{&shell, nullptr};
  OverlayQueryStats stats;
  auto found = find_cursor_reference_window(app, {.id = "macos-display:1:0:0:1280:720", .width = 1280, .height = 720},
                                            std::nullopt, stats);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().failure, "whole_monitor_overlay_worker_or_permission");
}

}  // namespace
}  // namespace quorvil::selfcheck
