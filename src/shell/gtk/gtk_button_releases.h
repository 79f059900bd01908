// The releases of the pointer's buttons outside what the windows' views see: the window manager
// holds the pointer's grab while it moves a window, so the release that ends the move reaches
// no window of ours. They are reported through `notify_button_release` (pointer_crossings.h).
#pragma once

#include "core/error.h"

namespace quorvil::shell {

// Main thread, once the display is open: from now on every release is reported.
core::Status watch_button_releases();
// Main thread: no more releases are reported.
void stop_watching_button_releases();

}  // namespace quorvil::shell
