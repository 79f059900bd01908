/*
 * Turns a fixture manifest into the two windows a capture has to find, checking it first against
 * the capture target and the display's reported bounds. Process, display, point bounds and pixel
 * sizes are checked before the scale is derived, so the divisions never meet a zero size. Nothing
 * is kept between calls.
 */
#include "selfcheck/whole_monitor/scene_windows.h"

#include <cmath>
#include <string>

#include "selfcheck/check_code.h"
#include "selfcheck/whole_monitor/scene_frame.h"

namespace quorvil::selfcheck {

core::Result<SceneWindows> expected_scene_windows(const sealed_case::Foreign& foreign,
                                                  const core::CaptureMonitor& target,
                                                  const std::optional<platform::ScreenRect>& display_bounds,
                                                  pid_t own_pid) {
  auto invalid = [] { return check_failure("whole_monitor_scene_geometry_invalid"); };
  // The range is tested before the cast to pid_t, so the cast cannot change the number that is
  // compared with our own process.
  if (foreign.pid < 1 || foreign.pid > INT32_MAX || static_cast<pid_t>(foreign.pid) == own_pid) {
    return check_failure("whole_monitor_scene_owner_invalid");
  }
  // The colon after the number counts: display 12 is not display 1.
  if (foreign.display_id == 0 || !target.id.starts_with("macos-display:" + std::to_string(foreign.display_id) + ":")) {
    return invalid();
  }
  const platform::ScreenRect points{foreign.point_x, foreign.point_y, foreign.point_width, foreign.point_height};
  if (!display_bounds || !std::isfinite(points.x) || !std::isfinite(points.y) || !std::isfinite(points.width) ||
      !std::isfinite(points.height) || !(*display_bounds == points) || !(points.width > 0) || !(points.height > 0)) {
    return invalid();
  }
  const std::uint64_t w = target.width;
  const std::uint64_t h = target.height;
  if (foreign.width != w || foreign.height != h || foreign.window_id == 0 || foreign.foreground_window_id == 0 ||
      foreign.window_id == foreign.foreground_window_id || w == 0 || h == 0 || w * h > kMostScenePixels) {
    return invalid();
  }
  const double scale = static_cast<double>(w) / points.width;
  // Both axes must give exactly the same scale. 3024 by 1964 pixels over 1512 by 982 points gives
  // 2 twice; a height of 1963 would give about 1.999 and be refused.
  if (scale == 0 || !std::isfinite(scale) || scale > 8 || scale != static_cast<double>(h) / points.height) {
    return check_failure("whole_monitor_scene_scale_invalid");
  }
  const auto pid = static_cast<std::int32_t>(foreign.pid);
  // The foreground is cut on whole pixels first and converted to points afterwards. Its size is
  // the difference of two rounded edges: for a height of 1964 they are 654 and 1309, so it is 655
  // pixels high, not 1964 / 3 = 654, and at scale 2 that makes 327.5 points.
  auto at_scale = [scale](std::uint64_t pixels) { return static_cast<double>(pixels) / scale; };
  return SceneWindows{
      {points.x, points.y, points.width, points.height, foreign.window_id, pid, kBackgroundLevel},
      {points.x + at_scale(w / 4), points.y + at_scale(h / 3), at_scale(3 * w / 4 - w / 4), at_scale(2 * h / 3 - h / 3),
       foreign.foreground_window_id, pid, kForegroundLevel}};
}

}  // namespace quorvil::selfcheck
