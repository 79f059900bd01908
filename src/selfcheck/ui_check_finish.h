// The end of a UI self-check run: the verdict from the check state, the checkpoint a passing
// first process leaves for the fresh one, the last report, and the process ended with status 0
// (passed) or 1.
#pragma once

#include <string>

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "sealed_case/ui_check_state.h"

namespace quorvil::selfcheck {

// Whether the check passed: the driver's word, its sidecar stopped, no business action tried in
// a readback, the start's flags, and every flag and count its kind (the chat check or the
// native import check) and its process must show.
bool ui_check_passed(const sealed_case::UiCheckState& state, bool driver_ok);

// Stops the check's own agent server (selfcheck/owned_agent_service.h), judges the installed
// state, writes "ui-checkpoint.json" (or "native-import-checkpoint.json") when a first process
// passed (a failed write fails the run with "checkpoint_write_failed" or
// "native_checkpoint_write_failed"), rewrites the report and asks the application to end with the
// outcome. Nothing happens without an installed state; while a capture case runs, its family's
// finish runs instead (selfcheck/capture_hand_over.h). The first finish of an installed state
// holds: a later one changes nothing and is "ui_check_finish_already_started".
core::Task<core::Status> finish_ui_check(host::AppHandle app, std::string code, bool driver_ok);

}  // namespace quorvil::selfcheck
