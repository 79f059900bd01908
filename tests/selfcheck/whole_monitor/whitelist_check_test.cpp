// One native whitelist run on the scripted screen: what a passed run answers and records in
// each mode, and where each change of the desktop, the scene or the seal ends a run, with the
// statistics its failure carries.
#include "selfcheck/whole_monitor/whitelist_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/scripted_whitelist.h"

namespace quorvil::selfcheck {
namespace {

using testing::ScriptedWhitelist;

// The scene with nothing drawn under the cursor reference.
std::vector<std::uint8_t> scene_only() {
  // The picture is four bytes a pixel, row after row. The offset picks row 3 and the column eight
  // from the right edge: in a scene 160 wide that is pixel 3 × 160 + 152 = 632, byte 2,528. The
  // cursor reference spans columns 144 to 159 and rows 0 to 15, so this pixel lies inside it.
  auto pixels = ScriptedWhitelist::scene_picture();
  const std::size_t under_cursor = (3 * testing::kSceneWidth + testing::kSceneWidth - 8) * 4;
  // Three bytes and not four: only the colour turns to 255, and the pixel's alpha byte stays as
  // the scene has it.
  std::fill_n(pixels.begin() + static_cast<std::ptrdiff_t>(under_cursor), 3, 255);
  return pixels;
}

// A failed run's error is a whole set of statistics, and its code is an optional field in there.
// "no code" keeps a failure without one apart from a pass, so neither can be mistaken for the
// other in a comparison.
std::string code_of(const OverlayResult<WhitelistCapture>& run) {
  return run ? "passed" : run.error().failure.value_or("no code");
}

// Both modes get the same scripted picture, so what differs between the two rounds comes from the
// mode alone: the recorded cursor flag and whether the scene counts as verified.
TEST(WhitelistCheckTest, APassedRunAnswersTheWhitelistedPictureAndRecordsEachStep) {
  for (const bool visible : {false, true}) {
    ScriptedWhitelist script;
    StreamControlRegistry registry;
    OverlayQueryStats stats;
    auto run = run_whitelist_check(script.desktop(), script.inputs(visible), stats, registry);
    // The checks below read through the result, which is valid only for a passed run, so a failure
    // has to stop the test here and print its code.
    ASSERT_TRUE(run) << code_of(run);
    EXPECT_EQ(run->pixels, ScriptedWhitelist::scene_picture());
    EXPECT_EQ(run->width, testing::kSceneWidth);
    // In order: the display's bounds, the filter's content, the scale, the cursor in pixels, the
    // display id and the display's size in pixels. At scale 1 points and pixels agree, so the
    // cursor's 16 × 16 square at x 144 ends exactly at the right edge, 144 + 16 = 160.
    EXPECT_EQ(run->projection,
              (OverlayProjection{0, 0, 160, 90, 0, 0, 160, 90, 1, 144, 0, 16, 16, 1, testing::kSceneWidth,
                                 testing::kSceneHeight}));
    EXPECT_EQ(stats.head.cursor_reference_visible, visible);
    EXPECT_EQ(stats.head.sc_match_count, 1u);
    EXPECT_TRUE(stats.head.sc_owner_available && stats.head.sc_identity_matches);
    EXPECT_TRUE(stats.tail.menu_bar_excluded && stats.head.display_domain_control);
    EXPECT_TRUE(stats.head.filter_geometry_available && stats.head.display_identity_matches);
    EXPECT_TRUE(stats.tail.scene_owner_verified && stats.tail.scene_windows_verified);
    EXPECT_TRUE(stats.tail.child_windows_excluded);
    EXPECT_TRUE(stats.tail.oneshot_request_completed && stats.tail.oneshot_actor_ended);
    EXPECT_TRUE(shows_scene(stats.frame));
    // The scene is recorded as verified only in the mode without the visible cursor. With it, the
    // run still passes and still counts as a whitelist capture, but this flag stays false.
    EXPECT_EQ(stats.tail.native_scene_verified, !visible);
    EXPECT_TRUE(stats.tail.native_whitelist_capture);
    EXPECT_EQ(stats.failure, std::nullopt);
  }
}

// Each case bends one part of a script that would otherwise pass, so the code that comes back
// names the check that noticed the change.
TEST(WhitelistCheckTest, EachChangeEndsTheRunWithItsCode) {
  // The change is applied before the run starts, and the visible flag goes into the run's inputs.
  // A case that sets no condition of its own accepts whatever statistics come with its code; the
  // others also pin how far the run got before it ended.
  struct Case {
    const char* name;
    std::function<void(ScriptedWhitelist&)> change;
    bool visible;
    std::string code;
    // What the failure's statistics show.
    std::function<bool(const OverlayQueryStats&)> seen = [](const OverlayQueryStats&) { return true; };
  };
  // In the scripted lists entry 0 is the background, entry 1 the foreground and entry 2 of a
  // snapshot the cursor window. A changed on-screen list and a changed snapshot are separate
  // inputs, yet a moved scene window gives the same code from either. The last picture cases show
  // the modes apart: a scene without its cursor ends the run when the flag is false and passes
  // when it is true, while a marked picture is refused in both.
  const Case cases[] = {
      {"the seal changed before", [](auto& s) { s.seal = [] { return core::fail("Sealed ordinary monitor lease changed"); }; },
       false, "whole_monitor_whitelist_seal_changed"},
      {"the scene owner changed", [](auto& s) { s.scene_owner = [] { return core::fail("whole_monitor_scene_owner_invalid"); }; },
       false, "whole_monitor_scene_owner_invalid"},
      {"a scene window moved", [](auto& s) { (*s.on_screen)[1].frame.x += 1; }, false,
       "whole_monitor_scene_windows_changed"},
      {"no snapshot",
       [](auto& s) { s.screen.queue_content(std::unexpected(platform::ScreenFailure{platform::ScreenFailureKind::Other})); },
       false, "whole_monitor_whitelist_content_failed"},
      {"the snapshot timed out",
       [](auto& s) { s.screen.queue_content(std::unexpected(platform::ScreenFailure{platform::ScreenFailureKind::Timeout})); },
       false, "whole_monitor_whitelist_timeout"},
      {"a second identical fixture window",
       [](auto& s) { auto c = s.content(); c.windows.push_back(c.windows[0]); s.screen.set_content(c); }, false,
       "whole_monitor_whitelist_not_unique"},
      {"the second window only in the second snapshot",
       [](auto& s) { auto c = s.content(); s.screen.queue_content(c); c.windows.push_back(c.windows[0]);
                     // The first queued snapshot is the unchanged one and this is the second, so
                     // the first check finds a unique window and only the later comparison fails.
                     // By then the one-shot has ended, but no frame statistics may have been
                     // recorded.
                     s.screen.queue_content(c); },
       false, "whole_monitor_whitelist_identity_changed",
       [](const OverlayQueryStats& stats) { return stats.tail.oneshot_actor_ended && stats.frame == FrameStatistics{}; }},
      {"the cursor owned by the fixture",
       [](auto& s) { s.candidate.owner_pid = s.background.pid; s.screen.set_content(s.content()); }, false,
       "whole_monitor_whitelist_identity_invalid",
       [](const OverlayQueryStats& stats) { return stats.head.sc_match_count == 0; }},
      {"the first snapshot's foreground elsewhere",
       [](auto& s) { auto c = s.content(); c.windows[1].frame.y += 1; s.screen.set_content(c); }, false,
       "whole_monitor_scene_windows_changed"},
      {"no cursor window", [](auto& s) { auto c = s.content(); c.windows.pop_back(); s.screen.set_content(c); }, false,
       "whole_monitor_whitelist_not_unique",
       [](const OverlayQueryStats& stats) { return stats.head.sc_match_count == 0; }},
      {"another cursor window",
       [](auto& s) { auto c = s.content(); c.windows[2].frame.x -= 1; s.screen.set_content(c); }, false,
       "whole_monitor_whitelist_system_identity_invalid",
       [](const OverlayQueryStats& stats) { return stats.head.sc_owner_available && !stats.head.sc_identity_matches; }},
      {"a target naming no display", [](auto& s) { s.target.id = "macos-display:"; }, false,
       "whole_monitor_overlay_display_invalid"},
      {"two displays of the id",
       [](auto& s) { auto c = s.content(); c.displays.push_back(c.displays[0]); s.screen.set_content(c); }, false,
       "whole_monitor_whitelist_display_invalid"},
      {"the display's size changed", [](auto& s) { s.target.width = 161; }, false,
       "whole_monitor_whitelist_display_changed"},
      {"the filter holds the menu bar", [](auto& s) { s.includes_menu_bar = true; }, false,
       "whole_monitor_whitelist_menu_not_excluded",
       [](const OverlayQueryStats& stats) { return !stats.tail.menu_bar_excluded; }},
      {"child windows cannot be left out", [](auto& s) { s.configure = [](const auto&) { return std::nullopt; }; },
       false, "whole_monitor_whitelist_children_unsupported",
       [](const OverlayQueryStats& stats) { return stats.tail.scene_windows_verified && !stats.tail.oneshot_actor_ended; }},
      {"the second snapshot's display moved",
       [](auto& s) { auto c = s.content(); s.screen.queue_content(c); c.displays[0].x = 1; s.screen.queue_content(c); },
       false, "whole_monitor_whitelist_display_changed"},
      {"the seal changed after the picture",
       [](auto& s) { int calls = 0; s.seal = [calls]() mutable { return ++calls == 1 ? core::ok() : core::fail("changed"); }; },
       false, "whole_monitor_whitelist_seal_changed",
       [](const OverlayQueryStats& stats) { return stats.tail.oneshot_actor_ended && stats.frame == FrameStatistics{}; }},
      {"a marked picture", [](auto& s) { s.picture = ScriptedWhitelist::marked(s.picture); }, true,
       "whole_monitor_whitelist_scene_invalid"},
      {"a marked picture without the cursor", [](auto& s) { s.picture = ScriptedWhitelist::marked(s.picture); }, false,
       "whole_monitor_whitelist_scene_invalid"},
      {"no cursor seen without the cursor", [](auto& s) { s.picture = scene_only(); }, false,
       "whole_monitor_whitelist_scene_invalid"},
      {"no cursor seen with the cursor", [](auto& s) { s.picture = scene_only(); }, true, "passed"},
      {"the deadline passed at the end",
       [](auto& s) { int calls = 0; s.scene_owner = [&s, calls]() mutable {
                       // The counter lives in the closure and survives between calls. The first
                       // two owner checks leave the clock alone; the third moves it an hour ahead,
                       // at a point where the capture and the scene are already recorded as good.
                       // The run must still end with the timeout.
                       if (++calls == 3) s.clock = std::chrono::steady_clock::now() + std::chrono::hours(1);
                       // The owner check itself keeps succeeding, so the passed deadline is the
                       // sole reason for the failure.
                       return core::ok(); }; },
       false, "whole_monitor_whitelist_timeout",
       [](const OverlayQueryStats& stats) { return stats.tail.native_whitelist_capture && stats.tail.native_scene_verified; }},
  };
  // A new script for each case keeps queued snapshots, replaced callbacks and moved clocks from
  // reaching the next one.
  for (const auto& c : cases) {
    ScriptedWhitelist script;
    c.change(script);
    StreamControlRegistry registry;
    OverlayQueryStats stats;
    auto run = run_whitelist_check(script.desktop(), script.inputs(c.visible), stats, registry);
    EXPECT_EQ(code_of(run), c.code) << c.name;
    // Only a failed run has an error to read. A run that passes against expectation has already
    // been reported by the comparison above.
    if (!run) {
      EXPECT_TRUE(c.seen(run.error())) << c.name;
    }
  }
}

// Three runs share one script and one registry. The first passes and fills the statistics, the
// second reuses them and fails early, and the third starts with its deadline already reached.
TEST(WhitelistCheckTest, ARunResetsItsFieldsAndARunPastItsDeadlineTouchesNothing) {
  ScriptedWhitelist script;
  StreamControlRegistry registry;
  OverlayQueryStats stats;
  ASSERT_TRUE(run_whitelist_check(script.desktop(), script.inputs(true), stats, registry));
  // The next run of the pass fails before its picture: nothing of the last one's picture stays.
  script.on_screen->pop_back();
  // Entry 0 is the background, so the on-screen list no longer shows both scene windows and the
  // run ends before it asks for a snapshot.
  script.on_screen->erase(script.on_screen->begin());
  auto failed = run_whitelist_check(script.desktop(), script.inputs(false), stats, registry);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().failure, "whole_monitor_scene_windows_changed");
  // The first run recorded true here. False shows that the second run wrote its own mode before it
  // failed.
  EXPECT_EQ(failed.error().head.cursor_reference_visible, false);
  EXPECT_FALSE(failed.error().tail.oneshot_request_completed || failed.error().tail.oneshot_actor_ended);
  EXPECT_FALSE(failed.error().tail.native_whitelist_capture);
  EXPECT_EQ(failed.error().frame, FrameStatistics{});

  OverlayQueryStats untouched;
  auto inputs = script.inputs(true);
  // The deadline is the present moment, so no time is left for even the first step.
  inputs.deadline = std::chrono::steady_clock::now();
  auto late = run_whitelist_check(script.desktop(), inputs, untouched, registry);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().failure, "whole_monitor_whitelist_timeout");
  // The timeout code travels in the returned error alone; the statistics handed in by the caller
  // stay equal to fresh ones.
  EXPECT_EQ(untouched, OverlayQueryStats{});
  // A passed run takes two snapshots, and both requests belong to the first run. The failed run
  // and the late run added none.
  EXPECT_EQ(script.screen.content_requests(), 2);
}

}  // namespace
}  // namespace quorvil::selfcheck
