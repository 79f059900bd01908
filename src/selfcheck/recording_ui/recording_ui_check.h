// The recording UI case of the UI self-check ("recording-ui", "recording-ui-system"): in the
// marked root, on the check's own account and storage, the first process opens its fixture
// window, prepares the spoken stimuli and arms the case for the compiled-in driver, which
// walks the real recording controls through the driver command; once the finish step accepts
// the report, the meeting is proven again and "recording-ui-checkpoint.json" left behind. The
// fresh readback process proves the checkpoint's meeting unchanged and lets the driver reload
// it. The system variant records from the system source and puts the former source back.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "sealed_case/recording_ui_case.h"
#include "selfcheck/recording/settle_check_capture.h"
#include "selfcheck/recording_ui/recording_ui_stimuli.h"

namespace quorvil::selfcheck {

// The bounds of the check's waits, its clock, and what speaks the stimuli.
struct RecordingUiCheckLimits {
  std::chrono::steady_clock::duration fixture_build = std::chrono::seconds(10);
  std::chrono::steady_clock::duration first_run = std::chrono::seconds(900);
  std::chrono::steady_clock::duration readback = std::chrono::seconds(90);
  std::chrono::steady_clock::duration poll = std::chrono::milliseconds(100);
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  StimulusSpeaker speak;  // none: recording::speak_fixture_text
  recording::CaptureSettleLimits settle;
};

// The passed report, or the first code met: "recording_ui_release_seal_required",
// "recording_ui_account_required", "recording_ui_isolation_required",
// "recording_ui_existing_capture_refused", "mounted_default_mix_required", the readback's
// checkpoint codes, "recording_ui_single_case_required", the progress writer's, the fixture
// window's, "recording_ui_monitors_failed", "recording_ui_single_monitor_required",
// "recording_ui_capture_permission_required", the stimuli's, the capture phase's, any failure
// the case recorded ("recording_ui_cancel_invalid", "recording_ui_cancelled",
// "recording_ui_deadline", the driver command's, ...), "recording_ui_state_missing", the
// checkpoint's, "recording_ui_deadline_or_contract". The capture source is put back on every
// path once it was guarded.
core::Task<core::Result<sealed_case::RecordingUiReport>> run_recording_ui_check(host::AppHandle app,
                                                                         std::filesystem::path root, bool readback,
                                                                         bool system,
                                                                         RecordingUiCheckLimits limits = {});

}  // namespace quorvil::selfcheck
