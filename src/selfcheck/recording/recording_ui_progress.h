// The recording UI case's progress file for the outside runner: "recording-ui-progress.json"
// in the check root mirrors the case record, written at once when its step or phase changed and
// otherwise at most every two seconds.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/error.h"
#include "sealed_case/recording_ui_case.h"

namespace quorvil::selfcheck::recording {

inline constexpr std::string_view kRecordingUiProgressFile = "recording-ui-progress.json";
inline constexpr std::chrono::seconds kProgressRewriteAfter{2};

// The document: step, report, lease, sessionBound, readback, lastSamplePresent, after,
// latestSnapshot (null when none was observed), pretty-printed.
std::string recording_ui_progress_document(const sealed_case::RecordingUiCaseState& state);

// Nothing without an installed case. Codes: "report_path_invalid", "report_write_failed".
core::Status write_recording_ui_progress();

}  // namespace quorvil::selfcheck::recording
