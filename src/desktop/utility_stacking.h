// The utility windows (settings, developer tools, profile, calendar) stay above the others
// while they hold the focus, and go back among them, behind, once another window takes it.
#pragma once

#include <string_view>

#include "host/app_handle.h"

namespace quorvil::desktop {

bool is_utility_window(std::string_view label);

// Main thread: on `focused` the window is kept above; otherwise a kept-above window stops
// being so and is lowered. A window without a native one is only logged.
void update_utility_window_stacking(const host::AppHandle& app, std::string_view label, bool focused);

}  // namespace quorvil::desktop
