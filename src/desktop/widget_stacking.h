// Two small answers to events of the widget window: putting the always-on-top widget back
// above other windows when it gains focus, and keeping the application in the tray when the
// widget's close was refused.
#pragma once

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"

namespace quorvil::desktop {

// "Ok(())" or "Err(<message>)", as the warning shows each step's outcome.
std::string stacking_outcome_text(const core::Status& outcome);

core::Task<void> recover_widget_stacking(host::AppHandle app);
// Main thread.
void keep_in_tray(host::AppHandle app);

}  // namespace quorvil::desktop
