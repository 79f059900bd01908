/*
 * Holds the id of the native drag and clamps widget positions into a monitor's work area, one axis
 * at a time.
 */
#include "desktop/widget_position.h"

#include <algorithm>

namespace quorvil::desktop {
namespace {

// With an area of 0 to 1920 and size 80, a value of 1900 becomes 1840. If the window is larger
// than the area, the inner max pins it to `start` and keeps the bounds in the order `std::clamp`
// requires. The 64-bit parameters keep `end - size` from overflowing.
std::int32_t clamp_axis(std::int64_t value, std::int64_t start, std::int64_t end, std::int64_t size) {
  return static_cast<std::int32_t>(std::clamp(value, start, std::max(start, end - size)));
}

}  // namespace

std::atomic<std::uint64_t>& native_widget_drag_id() {
  static std::atomic<std::uint64_t> id{0};
  return id;
}

shell::PixelPoint clamp_point_to_area(shell::PixelPoint point, shell::PixelSize size, const shell::PixelArea& area) {
  return {clamp_axis(point.x, area.left, area.right, size.width), clamp_axis(point.y, area.top, area.bottom, size.height)};
}

shell::PixelPoint clamp_widget_position(const host::AppHandle& app, shell::PixelPoint point) {
  const shell::Shell& shell = *app.shell;
  if (!shell.window_exists("main")) return point;
  shell::PixelSize size{80, 80};
  if (auto outer = shell::window_outer_size(shell, "main"); outer && outer->width >= 1 && outer->height >= 1) {
    size = *outer;
  }
  auto monitor = shell.window_monitor("main");
  if (!monitor) {
    auto all = shell.monitors();
    if (all.empty()) return point;
    monitor = all.front();
  }
  return clamp_point_to_area(point, size, shell::to_pixel_area(monitor->work_area));
}

}  // namespace quorvil::desktop
