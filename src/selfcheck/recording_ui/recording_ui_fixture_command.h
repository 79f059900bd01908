// `standalone_recording_ui_fixture`: the recording UI driver's one private channel. The driver
// reports what the chatbot window shows and asks whether the step it just took is confirmed; the
// answer is the plan (whether it is, the case, the counter, the meeting and its image digest).
// A step is judged from the case record, the running capture and its kept PCM
// (recording_ui_steps.h); every failure is recorded in the case and written to its progress file
// before the call fails with it.
#pragma once

#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/caller.h"
#include "sealed_case/recording_ui_case.h"
#include "selfcheck/recording_ui/recording_ui_steps.h"

namespace quorvil::selfcheck {

// Codes: "Sealed recording UI origin required" (nothing changed), "recording_ui_snapshot_invalid"
// (no recording UI case, or more than 10 manual screenshots shown), the step's codes, a failure
// another writer recorded, "recording_ui_account_changed", the capture phase's and the progress
// writer's.
core::Task<core::Result<core::Json>> standalone_recording_ui_fixture(RecordingUiStep step,
                                                                     sealed_case::RecordingUiSnapshot observed,
                                                                     host::CallingWindow window, host::AppHandle app);

}  // namespace quorvil::selfcheck
