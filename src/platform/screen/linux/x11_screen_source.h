// The screen of an X11 desktop over xcb: RandR's monitors, the window manager's client
// windows, images through shared memory with the pointer from XFixes, and the windows' own
// pixels through Composite. A Wayland session is refused without connecting. The display is
// connected at the first question and again after a failure or a passed deadline.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/screen/screen_source.h"

namespace quorvil::platform {

// `display` as in DISPLAY; none: the environment's.
std::unique_ptr<ScreenSource> make_x11_screen_source(std::optional<std::string> display = std::nullopt);

}  // namespace quorvil::platform
