// How a UI self-check reaches a window: after each finished load of the application's page in a
// checked window, the window's web view is proven to keep its data in an ephemeral store, the
// result goes into the report, and the check's driver is evaluated in the page (the shared
// first-run prerequisite first). A persistent store, or no answer, ends the run failed; the
// session-workflows check's calendar window instead records what it was in the check's record.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/runtime.h"
#include "host/app_handle.h"

namespace quorvil::selfcheck {

inline constexpr std::chrono::seconds kPrivateStoreAnswerLimit{10};

// Defines window.__quorvilStandaloneWelcomeReady once per page: true when no first-run welcome
// shows, false while its real Skip is being taken, a throw when something blocks the run.
std::string_view welcome_prerequisite_script();

// Proves the window private, notes it in the report and evaluates the driver in its page; the
// failure to finish the run with: "private_webview_probe_failed" (no answer within `limit`),
// "private_webview_required", "ui_driver_dispatch_failed".
core::Task<std::optional<std::string>> probe_ui_window(host::AppHandle app, std::string label,
                                                       std::chrono::steady_clock::duration limit);

// Starts that proof as a task of its own, which ends a failed run.
void probe_and_dispatch_ui_driver(host::AppHandle app, std::string label,
                                  std::chrono::steady_clock::duration limit = kPrivateStoreAnswerLimit);

}  // namespace quorvil::selfcheck
