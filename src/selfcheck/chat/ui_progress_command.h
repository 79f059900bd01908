// `standalone_ui_progress`: the chat driver's report of what the chat window shows while it
// waits, kept in "ui-progress.json" beside the check's own counts, with the report rewritten.
// While the check waits for the planned to-do, a plan turn that ended cleanly without a pending
// to-do in the meeting's storage ends the run ("ui_todo_plan_missing").
#pragma once

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/caller.h"
#include "selfcheck/chat/ui_progress.h"

namespace quorvil::selfcheck::chat {

// Answers null, or: "Fixed standalone UI mode is not active", "owned_webview_required",
// "ui_progress_bounds_invalid", the writers' "report_path_invalid" and "report_write_failed",
// "Could not resolve owned plan storage", "owned_plan_storage_required", "Could not inspect
// owned plan storage", "owned_plan_storage_invalid", "Could not read owned plan storage".
core::Task<core::Status> standalone_ui_progress(ProgressPhase phase, ProgressSnapshot snapshot,
                                                host::CallingWindow window, host::AppHandle app);

}  // namespace quorvil::selfcheck::chat
