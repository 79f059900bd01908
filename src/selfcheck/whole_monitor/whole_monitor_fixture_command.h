// `standalone_whole_monitor_fixture`: the whole-monitor driver's one private channel. It answers
// only the chatbot window showing the application's own page while a whole-monitor case runs;
// before the case's record exists it answers {"ready": false, "mode"}. Otherwise it judges the
// step (whole_monitor_steps.h), writes the progress file and answers the plan. Every failure but
// the caller's and those before the record exists is recorded in the case, whose first failure
// the call then fails with.
#pragma once

#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/caller.h"
#include "sealed_case/whole_monitor_case.h"
#include "selfcheck/whole_monitor/whole_monitor_steps.h"

namespace quorvil::selfcheck {

// Codes: "Sealed whole-monitor origin required", "whole_monitor_snapshot_invalid", the steps',
// record_capture_phase's and the progress write's.
core::Task<core::Result<core::Json>> standalone_whole_monitor_fixture(WholeMonitorStep step,
                                                                      sealed_case::WholeMonitorSnapshot observed,
                                                                      host::CallingWindow window, host::AppHandle app);

// The plan of the installed case.
core::Json whole_monitor_plan(const sealed_case::WholeMonitorCaseState& state, bool ready);

}  // namespace quorvil::selfcheck
