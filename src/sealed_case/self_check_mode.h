// The process-wide self-check mode: set once by the process entry when the application
// starts for its UI self-check, never cleared. While it is set the login item is neither read
// nor changed.
#pragma once

namespace quorvil::sealed_case {

bool self_check_mode_active();
void enable_self_check_mode();

}  // namespace quorvil::sealed_case
