// Window geometry in whole physical pixels, as the widget and chat placement reckons it:
// the shell answers doubles and takes positions in logical pixels, these helpers convert.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "shell/shell.h"

namespace quorvil::shell {

struct PixelPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

struct PixelSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// left/top inclusive, right/bottom = left + width, top + height.
struct PixelArea {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  friend bool operator==(const PixelArea&, const PixelArea&) = default;
};

// Rounds to the nearest pixel and saturates at the 32-bit range.
std::int32_t to_pixel(double value);
PixelArea to_pixel_area(const Rect& rect);

// The window's outer position and size in physical pixels; none when it is missing or the
// query fails.
std::optional<PixelPoint> window_outer_position(const Shell& shell, std::string_view label);
std::optional<PixelSize> window_outer_size(const Shell& shell, std::string_view label);
// True only when the window exists and reports that it is minimized.
bool window_minimized(const Shell& shell, std::string_view label);
// The work area of the monitor the window is on, in physical pixels.
std::optional<MonitorInfo> window_current_monitor(const Shell& shell, std::string_view label);

// Moves the window so that its outer top-left corner lands on `position` (physical pixels).
core::Status set_window_physical_position(Shell& shell, std::string_view label, PixelPoint position);

}  // namespace quorvil::shell
