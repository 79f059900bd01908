// The recording check's report: what one recording through the production start and finish
// showed, from the running capture to the reloaded meeting, its strict reader (every key
// required, none twice, no other), and the rule that turns it into the verdict.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "capture/capture_failure.h"
#include "core/error.h"
#include "core/json.h"
#include "core/record.h"

namespace quorvil::selfcheck::recording {

using capture::CaptureSource;

struct Report {
  bool passed = false;
  std::string phase;
  bool source_matches = false;
  bool settings_restored = false;
  bool untouched_default = false;
  bool realtime_batch = false;
  bool live_before_finish = false;
  std::uint64_t live_events = 0;
  std::uint64_t captured_samples = 0;
  std::uint64_t rms_microunits = 0;
  bool system_playback_completed = false;
  std::uint64_t full_speech_quarters = 0;
  bool mic_contribution_matches = false;
  std::uint64_t system_transcript_keywords = 0;
  std::uint64_t human_transcript_keywords = 0;
  bool summary_saved = false;
  std::uint64_t summary_keywords = 0;
  std::uint64_t wav_files = 0;
  bool wav_matches_capture = false;
  bool finish_succeeded = false;
  bool session_reloaded = false;
  bool persistence_matches = false;
  bool completed_state = false;
  bool fresh_process_readback = false;
  bool cleanup_complete = false;
  bool pause_resume_tested = false;
  std::uint64_t capture_starts = 0;
  std::uint64_t finish_commands = 0;
  bool original_capture_verified = false;

  bool operator==(const Report&) const = default;

  static constexpr auto fields() {
    using R = Report;
    return core::record<R>(
               "Report", core::field("passed", &R::passed), core::field("phase", &R::phase),
               core::field("sourceMatches", &R::source_matches), core::field("settingsRestored", &R::settings_restored),
               core::field("untouchedDefault", &R::untouched_default), core::field("realtimeBatch", &R::realtime_batch),
               core::field("liveBeforeFinish", &R::live_before_finish), core::field("liveEvents", &R::live_events),
               core::field("capturedSamples", &R::captured_samples), core::field("rmsMicrounits", &R::rms_microunits),
               core::field("systemPlaybackCompleted", &R::system_playback_completed),
               core::field("fullSpeechQuarters", &R::full_speech_quarters),
               core::field("micContributionMatches", &R::mic_contribution_matches),
               core::field("systemTranscriptKeywords", &R::system_transcript_keywords),
               core::field("humanTranscriptKeywords", &R::human_transcript_keywords),
               core::field("summarySaved", &R::summary_saved), core::field("summaryKeywords", &R::summary_keywords),
               core::field("wavFiles", &R::wav_files), core::field("wavMatchesCapture", &R::wav_matches_capture),
               core::field("finishSucceeded", &R::finish_succeeded),
               core::field("sessionReloaded", &R::session_reloaded),
               core::field("persistenceMatches", &R::persistence_matches),
               core::field("completedState", &R::completed_state),
               core::field("freshProcessReadback", &R::fresh_process_readback),
               core::field("cleanupComplete", &R::cleanup_complete),
               core::field("pauseResumeTested", &R::pause_resume_tested),
               core::field("captureStarts", &R::capture_starts), core::field("finishCommands", &R::finish_commands),
               core::field("originalCaptureVerified", &R::original_capture_verified))
        .deny_unknown_fields();
  }
};

// The report as the capture check begins it: `untouchedDefault` as given, the rest empty.
Report initial_recording_report(bool untouched_default);

// The 29 keys in the record's order.
core::Json serialize_recording_report(const Report& report);
// The error of a missing, repeated or unknown key, or of a value of the wrong type, names it.
core::Result<Report> deserialize_recording_report(std::string_view text);

// "system", "microphone" or "mix", also as an object whose only key is the name and whose
// value is null; any other value is refused.
core::Result<CaptureSource> deserialize_capture_source(const core::Json& value);
// The checkpoint member of the checks that run only with system or mix capture.
void serialize_check_capture_source(core::Json& map, std::string_view key, bool system);

// The verdict: `readback` is false in the recording run and true for its fresh-process copy.
bool recording_report_passed(const Report& report, bool readback, CaptureSource source);

}  // namespace quorvil::selfcheck::recording
