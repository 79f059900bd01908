// While a capture case of the UI self-check runs, the check's finish and its report are the
// capture family's: the case's installation hands both over here, and from then on the chat
// check's finish and report writer pass every call on and touch nothing of the chat check.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"

namespace quorvil::selfcheck {

struct CaptureHandOver {
  // The capture family's finish, with the caller's code and driver word.
  std::function<core::Task<void>(host::AppHandle app, std::string code, bool driver_ok)> finish;
  // Writes the capture report, whose privateWebview follows the chat window's as the UI report
  // has it; answers the writer's codes.
  std::function<core::Status(bool private_webview)> write_report;
};

// Installs (or, with none, removes) the hand-over; the capture case's own record is set once.
void install_capture_hand_over(std::optional<CaptureHandOver> hand_over);

// The installed hand-over: the capture family is active while there is one.
std::optional<CaptureHandOver> capture_hand_over();

}  // namespace quorvil::selfcheck
