// What an X11 desktop shows: the monitors RandR lists as active, and the window manager's
// client windows with their owners, state and place.
#pragma once

#include "platform/screen/linux/x11_screen_connection.h"

namespace quorvil::platform::x11_screen {

// In the server's order; each monitor's name atom is its id.
ScreenResult<std::vector<ScreenDisplay>> read_displays(Connection& connection, ScreenDeadline deadline);
// _NET_CLIENT_LIST's windows (at most 4,096) in its order, or only the one `only` among them;
// front to back from _NET_CLIENT_LIST_STACKING; the frontmost process from _NET_ACTIVE_WINDOW.
ScreenResult<ScreenContent> read_content(Connection& connection, ScreenDeadline deadline,
                                         std::optional<std::uint64_t> only = std::nullopt);
// The top-level window (a child of the root, the window manager's frame) holding `window`.
ScreenResult<xcb_window_t> top_level_of(Connection& connection, xcb_window_t window, ScreenDeadline deadline);

}  // namespace quorvil::platform::x11_screen
