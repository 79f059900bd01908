// Keeping the widget on screen: a point is clamped into the work area of the monitor that
// shows the widget (or the primary one), and a native drag in progress is left alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "host/app_handle.h"
#include "shell/window_geometry.h"

namespace quorvil::desktop {

// Non-zero while the user drags the widget through the window system's own move.
std::atomic<std::uint64_t>& native_widget_drag_id();

// x within [left, max(left, right - width)], y likewise.
shell::PixelPoint clamp_point_to_area(shell::PixelPoint point, shell::PixelSize size, const shell::PixelArea& area);

// The widget's size is its outer size (80 x 80 when unknown or either side is below 1); the
// area is the work area of the widget's monitor, else of the primary monitor. Without a
// widget window or a monitor the point stays as given.
shell::PixelPoint clamp_widget_position(const host::AppHandle& app, shell::PixelPoint point);

}  // namespace quorvil::desktop
