// The window list of an X11 desktop: the window manager's _NET_CLIENT_LIST, each window's
// _NET_WM_PID, map state, _NET_WM_WINDOW_TYPE and _NET_WM_NAME, over xcb, kept between
// questions while the display tells of no change. The display is connected at the first
// question and again after it failed.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/windows/window_list.h"

namespace quorvil::platform {

// `display` as in DISPLAY; none: the environment's.
std::unique_ptr<WindowList> make_x11_window_list(std::optional<std::string> display = std::nullopt);

}  // namespace quorvil::platform
