// What the recording cases' two processes share with their flow: the services they ask of the
// recording check (a test scripts them), the result file they write and the rule by which a
// first run's report passes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "selfcheck/recording/mounted_recording_check.h"

namespace quorvil::selfcheck {

inline constexpr std::string_view kRecordingResultFile = "recording-result.json";

// What the flow asks of the recording check; a test scripts them.
struct RecordingCaseServices {
  std::function<core::Task<core::Result<recording::RecordingDigests>>(recording::RecordingCheckRun, recording::Report&,
                                                                      recording::RecordingCheckOutputs&)>
      run;
  std::function<core::Task<bool>(std::optional<std::string> meeting_id, host::AppHandle app)> clean_up;
  std::function<core::Task<core::Result<recording::RecordingDigests>>(std::string meeting_id, host::AppHandle app,
                                                                      recording::Report&)>
      load_readback;
  recording::RecordingCheckLimits limits;
};

// The first run's report passes: passed, phase exactly "complete", and the first run's rule.
bool capture_report_passes(const recording::Report& report, recording::CaptureSource source);

}  // namespace quorvil::selfcheck
