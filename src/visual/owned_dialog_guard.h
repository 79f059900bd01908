// Holds display captures off while one of the program's own dialogs is shown: the main
// thread, which alone may look at the program's windows, is asked, and the answer is waited
// for a bounded time so that a busy main thread delays a capture by seconds at most.
#pragma once

#include <chrono>

#include "core/error.h"
#include "host/app_handle.h"

namespace quorvil::visual {

// `check_owned_dialog_until` three seconds from now.
core::Status check_owned_dialog(const host::AppHandle& app);
// "Close the Quorvil dialog before taking a screenshot" while a dialog is shown, "Screen
// capture UI check timed out" without an answer by `deadline`, "Screen capture UI
// unavailable" when the main thread cannot be reached.
core::Status check_owned_dialog_until(const host::AppHandle& app, std::chrono::steady_clock::time_point deadline);

}  // namespace quorvil::visual
