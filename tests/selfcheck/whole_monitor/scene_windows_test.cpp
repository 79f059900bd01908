// The fixture's two windows as a capture expects them: their places at the display's scale, and
// each manifest, target or display that cannot hold the scene.
#include "selfcheck/whole_monitor/scene_windows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace quorvil::selfcheck {
namespace {

// A valid manifest, capture target and display bounds serve as the base. One test checks the exact
// window places computed from them, and the other alters the inputs row by row and compares the
// resulting code. The manifest's process must differ from this number, which stands for the
// program doing the capture.
constexpr pid_t kProgramPid = 99;

// The base scene has 3024 / 1512 = 2 and 1964 / 982 = 2, so both axes give the same scale. Its
// window numbers differ, and its display, size and origin agree with the target's id and the
// bounds used below.
sealed_case::Foreign retina_manifest() {
  return {.version = 1, .pid = 4242, .window_id = 101, .foreground_window_id = 102, .display_id = 1,
          .width = 3024, .height = 1964, .point_x = 0, .point_y = 0, .point_width = 1512, .point_height = 982,
          .generation = 1};
}

TEST(SceneWindowsTest, TheForegroundLiesOverTheCentreAtTheDisplaysScale) {
  const core::CaptureMonitor target{.id = "macos-display:1:0:0:3024:1964", .width = 3024, .height = 1964};
  auto windows = expected_scene_windows(retina_manifest(), target, platform::ScreenRect{0, 0, 1512, 982}, kProgramPid);
  ASSERT_TRUE(windows) << windows.error().message;
  // The background fills the display in points. For the foreground, each edge is rounded in pixels
  // before scaling: the bottom is 2 × 1964 div 3 = 1309, so the height is 1309 - 654 = 655 pixels,
  // or 327.5 points, and not twice 327.
  EXPECT_EQ(windows->background, (SceneWindow{0, 0, 1512, 982, 101, 4242, 25}));
  // From (3024 div 4, 1964 div 3) = (756, 654) to (2268, 1309) pixels, at two pixels a point.
  EXPECT_EQ(windows->foreground, (SceneWindow{378, 327, 756, 327.5, 102, 4242, 26}));
}

TEST(SceneWindowsTest, EachSceneThatCannotHoldIsRefused) {
  struct Case {
    const char* name;
    // A row gets all three inputs by reference, because some faults show only if the manifest and
    // the bounds change together. The bounds are optional so that a row can also take them away.
    std::function<void(sealed_case::Foreign&, core::CaptureMonitor&, std::optional<platform::ScreenRect>&)> change;
    std::string code;
  };
  // The scale rows keep manifest and bounds equal, leaving the scale as the only fault: 3024 / 378
  // = 1964 / 245.5 = 8 passes, 3024 / 189 = 16 does not, and 1964 / 981 no longer equals the
  // horizontal 2. Display 12 is there because "macos-display:1" is also the beginning of its id,
  // so a bare prefix comparison would take it for display 1.
  const Case cases[] = {
      {"scale 8", [](auto& f, auto& t, auto& b) { f.point_width = 378; f.point_height = 245.5; b = {0, 0, 378, 245.5}; (void)t; },
       "ok"},
      {"scale 16", [](auto& f, auto&, auto& b) { f.point_width = 189; f.point_height = 122.75; b = {0, 0, 189, 122.75}; },
       "whole_monitor_scene_scale_invalid"},
      {"a stretched mode", [](auto& f, auto&, auto& b) { f.point_height = 981; b = {0, 0, 1512, 981}; },
       "whole_monitor_scene_scale_invalid"},
      {"display 12 for display 1", [](auto&, auto& t, auto&) { t.id = "macos-display:12:0:0:3024:1964"; },
       "whole_monitor_scene_geometry_invalid"},
      {"no display id", [](auto& f, auto&, auto&) { f.display_id = 0; }, "whole_monitor_scene_geometry_invalid"},
      {"other bounds", [](auto&, auto&, auto& b) { b->x = 1; }, "whole_monitor_scene_geometry_invalid"},
      {"no bounds", [](auto&, auto&, auto& b) { b.reset(); }, "whole_monitor_scene_geometry_invalid"},
      {"not finite", [](auto& f, auto&, auto& b) { f.point_y = NAN; b->y = NAN; }, "whole_monitor_scene_geometry_invalid"},
      {"another width", [](auto& f, auto&, auto&) { f.width = 3023; }, "whole_monitor_scene_geometry_invalid"},
      {"one window for both", [](auto& f, auto&, auto&) { f.foreground_window_id = 101; },
       "whole_monitor_scene_geometry_invalid"},
      {"no window", [](auto& f, auto&, auto&) { f.window_id = 0; }, "whole_monitor_scene_geometry_invalid"},
      {"no process", [](auto& f, auto&, auto&) { f.pid = 0; }, "whole_monitor_scene_owner_invalid"},
      {"this process", [](auto& f, auto&, auto&) { f.pid = kProgramPid; }, "whole_monitor_scene_owner_invalid"},
  };
  for (const auto& c : cases) {
    // The inputs are built anew for each row, so one row's change cannot cause the next row's
    // refusal.
    auto foreign = retina_manifest();
    core::CaptureMonitor target{.id = "macos-display:1:0:0:3024:1964", .width = 3024, .height = 1964};
    std::optional<platform::ScreenRect> bounds = platform::ScreenRect{0, 0, 1512, 982};
    c.change(foreign, target, bounds);
    auto windows = expected_scene_windows(foreign, target, bounds, kProgramPid);
    // The accepted row shares the table with the refused ones by letting "ok" stand for success.
    EXPECT_EQ(windows ? "ok" : windows.error().message, c.code) << c.name;
  }
}

}  // namespace
}  // namespace quorvil::selfcheck
