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
#include "selfcheck/recording/mounted_recording_check.h"

namespace quorvil::selfcheck {

inline constexpr std::string_view kRecordingResultFile = "recording-result.json";
inline constexpr std::string_view kMicrophoneSpeechFile = "recording-microphone-speech.txt";
inline constexpr std::string_view kOwnedRecordingPrefix = "Standalone owned recording ";

// The document whose fenced text the user reads into the microphone.
extern const std::string_view kMicrophoneFixtureDocument;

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

RecordingCaseServices recording_case_services();

// The first run's report passes: passed, phase exactly "complete", and the first run's rule.
bool capture_report_passes(const recording::Report& report, recording::CaptureSource source);

core::Task<core::Result<recording::Report>> run_recording_case(host::AppHandle app, std::filesystem::path root,
                                                               bool readback, recording::CaptureSource source,
                                                               RecordingCaseServices services);

}  // namespace quorvil::selfcheck
