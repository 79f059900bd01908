/*
 * Converts the shell's window geometry from doubles to whole pixels, and physical positions to
 * logical ones for moves. The queries check that the window exists before reading from it; a
 * missing window gives an empty answer or false.
 */
#include "shell/window_geometry.h"

#include <cmath>
#include <limits>

namespace quorvil::shell {

std::int32_t to_pixel(double value) {
  // NaN compares false with both limits below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  double rounded = std::round(value);
  if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(rounded);
}

PixelArea to_pixel_area(const Rect& rect) {
  // Rounds the edges, not the width: x 10.4 and width 20.4 give 10 and 31, so the pixel width is
  // 21, not 20.
  return PixelArea{to_pixel(rect.position.x), to_pixel(rect.position.y), to_pixel(rect.position.x + rect.size.width),
                   to_pixel(rect.position.y + rect.size.height)};
}

std::optional<PixelPoint> window_outer_position(const Shell& shell, std::string_view label) {
  if (!shell.window_exists(label)) return std::nullopt;
  auto state = shell.window_state(label);
  if (!state) return std::nullopt;
  return PixelPoint{to_pixel(state->outer.position.x), to_pixel(state->outer.position.y)};
}

std::optional<PixelSize> window_outer_size(const Shell& shell, std::string_view label) {
  if (!shell.window_exists(label)) return std::nullopt;
  auto state = shell.window_state(label);
  if (!state) return std::nullopt;
  return PixelSize{to_pixel(state->outer.size.width), to_pixel(state->outer.size.height)};
}

bool window_minimized(const Shell& shell, std::string_view label) {
  if (!shell.window_exists(label)) return false;
  auto state = shell.window_state(label);
  return state && state->minimized;
}

std::optional<MonitorInfo> window_current_monitor(const Shell& shell, std::string_view label) {
  if (!shell.window_exists(label)) return std::nullopt;
  return shell.window_monitor(label);
}

core::Status set_window_physical_position(Shell& shell, std::string_view label, PixelPoint position) {
  double scale = 1;
  // Scale 1 stands in when the state cannot be read or its scale is not positive, which keeps zero
  // out of the division. At scale 1.5, x 300 becomes 200.
  if (auto state = shell.window_state(label); state && state->scale_factor > 0) scale = state->scale_factor;
  return shell.set_window_position(label, Point{position.x / scale, position.y / scale});
}

}  // namespace quorvil::shell
