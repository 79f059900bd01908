// The window manager's stacking of the screen's top-level windows, which it publishes on the
// root window (_NET_CLIENT_LIST_STACKING). Each change is reported as the window event
// StackingChanged with no label (window_events.h), after the events that came with it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/error.h"

namespace quorvil::shell {

// Main thread, once the display is open: from now on every restacking is reported.
core::Status watch_stacking();
// Main thread: no more restacking is reported.
void stop_watching_stacking();
// Main thread: the top-level X windows as the window manager stacks them, bottom first.
core::Result<std::vector<std::uint64_t>> read_stacking();

}  // namespace quorvil::shell
