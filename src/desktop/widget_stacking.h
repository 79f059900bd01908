// Small answers to events of the widget window: putting the always-on-top widget back above
// other windows when it gains focus, with the offers on screen back above it, and keeping the
// application in the tray when the widget's close was refused.
#pragma once

#include <string_view>

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"

namespace quorvil::desktop {

// "Ok(())" or "Err(<message>)", as the warning shows each step's outcome.
std::string stacking_outcome_text(const core::Status& outcome);

// The windows that offer the person something to take up, shown without the focus in a corner
// of the screen (the meeting and calendar reminders): they stay above every other window of
// the program, so that they are read whole.
bool is_offer_window(std::string_view label);
// Puts each offer window on screen back on top of the program's windows.
void keep_offers_on_top(shell::Shell& shell);

// The widget back on top, then the offers above it.
core::Task<void> recover_widget_stacking(host::AppHandle app);
// After the window manager restacked the windows (as on a click into the chat that has the
// focus already, which raises it without a change of focus): where the widget lies under the
// chat, it is raised back over it, and the offers on screen over both. Raises only, which move no
// keyboard focus: the person stays in the window they clicked. A raise restacks again, and
// finds the windows in place; one that left them as they were is not tried again until their
// stacking changes. Main thread.
void follow_stacking(shell::Shell& shell);
// Main thread.
void keep_in_tray(host::AppHandle app);

}  // namespace quorvil::desktop
