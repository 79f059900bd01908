// The recording cases of the capture check ("recording-system", "recording-microphone",
// "recording-mix"). The first process records a meeting through the program with the case's
// capture source, settles the capture, puts the source back, judges the report, writes
// "recording-result.json" and, when it passed, "recording-checkpoint.json". The fresh readback
// process proves that checkpoint another process's of this account and case, reloads the
// meeting and compares it byte for byte. The answer is the report or one failure code.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "selfcheck/capture/recording_case_records.h"
#include "selfcheck/recording/mounted_recording_check.h"

namespace quorvil::selfcheck {

inline constexpr std::string_view kMicrophoneSpeechFile = "recording-microphone-speech.txt";
inline constexpr std::string_view kOwnedRecordingPrefix = "Standalone owned recording ";

RecordingCaseServices recording_case_services();

core::Task<core::Result<recording::Report>> run_recording_case(host::AppHandle app, std::filesystem::path root,
                                                               bool readback, recording::CaptureSource source,
                                                               RecordingCaseServices services);

}  // namespace quorvil::selfcheck
