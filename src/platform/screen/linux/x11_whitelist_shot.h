// A picture of one monitor that shows only the windows allowed in it: a black, zero-alpha
// canvas of the monitor's size, each allowed window's own pixels (from its Composite pixmap, so
// whatever covers it does not show) painted opaque at its place on the screen in the list's
// order, and the pointer blended in by the display frame's own blend. Where the allowed windows
// cover the monitor, the picture equals a display frame byte for byte.
#pragma once

#include <span>

#include "platform/screen/linux/x11_screen_connection.h"
#include "platform/screen/linux/x11_screen_pixels.h"

namespace quorvil::platform::x11_screen {

ScreenResult<ScreenImage> compose_whitelisted_shot(Connection& connection, SharedSegment& segment,
                                                   const ScreenDisplay& display,
                                                   std::span<const xcb_window_t> windows, ScreenDeadline deadline);

}  // namespace quorvil::platform::x11_screen
