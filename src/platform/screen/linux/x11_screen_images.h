// Images of an X11 screen: a monitor's pixels with the pointer drawn in and the program's own
// windows cut out, a window's own pixels from its Composite pixmap, both through the source's
// shared-memory segment (plain requests without it), and a window's _NET_WM_ICON.
#pragma once

#include "platform/screen/linux/x11_screen_pixels.h"

namespace quorvil::platform::x11_screen {

ScreenResult<ScreenImage> capture_display_image(Connection& connection, SharedSegment& segment,
                                                const ScreenDisplay& display, bool exclude_own,
                                                std::int32_t own_pid, ScreenDeadline deadline,
                                                std::vector<std::uint8_t> spare);
ScreenResult<ScreenImage> capture_window_image(Connection& connection, SharedSegment& segment, xcb_window_t window,
                                               ScreenRect crop, std::uint32_t width, std::uint32_t height,
                                               ScreenDeadline deadline, std::vector<std::uint8_t> spare);
std::vector<ScreenIcon> read_window_icons(Connection& connection, xcb_window_t window, ScreenDeadline deadline);

}  // namespace quorvil::platform::x11_screen
