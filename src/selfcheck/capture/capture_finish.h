// The one way a capture case of the UI self-check ends: the check's own agent server stopped
// within its limit, the case's verdict folded with the process's flags into the capture report,
// the report written and the program asked to exit with 0 (passed) or 1. Only the first call in
// a process acts; a later one, from the case's task or from the UI driver, does nothing.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "sealed_case/ui_check_case.h"
#include "selfcheck/owned_agent_service.h"

namespace quorvil::selfcheck {

// `phase` is what the report says when the check does not pass; `passed` is the case's own
// verdict and `result` its report.
core::Task<void> finish_capture_check(host::AppHandle app, std::string phase, bool passed,
                                      std::optional<core::Json> result,
                                      std::chrono::steady_clock::duration stop_limit = kOwnedServiceStopLimit);

// Under the check state's lock (when there is one) and then the case record's: the UI report's
// privateWebview copied into the record, `change` applied and the capture report written; its
// writer's answer, or none without a record.
std::optional<core::Status> change_capture_report(const std::function<void(sealed_case::UiCheckCase&)>& change);

// Makes the next finish act again, for a test that runs several.
void rearm_capture_finish();

}  // namespace quorvil::selfcheck
