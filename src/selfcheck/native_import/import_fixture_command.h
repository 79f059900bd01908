// `standalone_native_import_fixture`: the native import driver's one private channel and the
// native referee of its case. `ready` prepares and validates the five documents and answers the
// plan; each observation step moves the case one step on when the page and the native record
// agree; `sent` first proves the chat request from the agent's history; `finish` and `fail` hand
// the outcome to the check's finish. The report is written after every change.
#pragma once

#include <functional>

#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/caller.h"
#include "selfcheck/native_import/import_steps.h"
#include "selfcheck/native_import/input_validation.h"

namespace quorvil::selfcheck::native_import {

// Registered in the managed state, it stands for the program's own containment probe and
// validation children (the command's tests script both).
struct NativeImportSeams {
  std::function<bool()> runtime_contained;
  ChildrenFor children;
};

// The plan `ready` answers, from the state (taken under its lock).
core::Json native_import_plan(const sealed_case::UiCheckState& state, bool ready);

// Codes: "Native import mode is not active", "owned_webview_required",
// "native_dom_bounds_invalid", "native_import_required", "native_startup_too_late",
// "Native fixture validation failed", "native_import_observation_failed",
// "native_send_phase_required", "Owned service not ready", "Owned session not ready",
// "Owned SDK session missing", "native_ack_prompt_missing", those of fetch_agent_messages and
// verify_agent_history, "report_path_invalid", "report_write_failed".
core::Task<core::Result<core::Json>> standalone_native_import_fixture(NativeImportStep step,
                                                                      NativeImportSnapshot observed,
                                                                      host::CallingWindow window, host::AppHandle app);

}  // namespace quorvil::selfcheck::native_import
