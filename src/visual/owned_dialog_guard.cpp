/*
 * Asks the main thread whether one of the program's dialogs is open, and turns an open dialog, a
 * late answer and no answer alike into a failed status, so that ok means the check really ran.
 */
#include "visual/owned_dialog_guard.h"

#include "desktop/main_thread_call.h"
#include "visual/capture_texts.h"

namespace quorvil::visual {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// On the main thread; never blocks.
core::Status probe_owned_dialog(const host::AppHandle& app, Clock::time_point deadline) {
  // Tested again here because the call may have waited for the main thread until past the
  // deadline.
  if (Clock::now() >= deadline) return core::fail(std::string(kDialogCheckTimedOut));
  if (!app.shell->is_main_thread()) return core::fail(std::string(kDialogCheckUnavailable));
  if (app.shell->shows_own_dialog()) return core::fail(std::string(kCloseDialog));
  return core::ok();
}

}  // namespace

core::Status check_owned_dialog(const host::AppHandle& app) { return check_owned_dialog_until(app, Clock::now() + 3s); }

core::Status check_owned_dialog_until(const host::AppHandle& app, Clock::time_point deadline) {
  if (!app.shell) return core::fail(std::string(kDialogCheckUnavailable));
  // The lambda owns copies of app and deadline, so it does not rely on the caller's variables when
  // it runs.
  return desktop::ask_main_thread<void>(app, deadline, [app, deadline] { return probe_owned_dialog(app, deadline); },
                                        {.not_scheduled = kDialogCheckUnavailable,
                                         .timed_out = kDialogCheckTimedOut,
                                         .ended = kDialogCheckTimedOut});
}

}  // namespace quorvil::visual
