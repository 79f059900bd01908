// The process-wide self-check mode: set once by the process entry when the application
// starts for its UI self-check, never cleared. While it is set the login item is neither read
// nor changed.
#pragma once

namespace quorvil::host {

bool self_check_mode_active();
void enable_self_check_mode();

// Whether the settings-recovery self-check is the self-check running now. This program has
// no such self-check yet, so nothing is refused on its account; it answers here once it runs.
bool is_settings_check_active();

}  // namespace quorvil::host
