// One stage window of a reliability recording: held to its place in the timetable, it opens
// by announcing its ready phase to the outside player, waits for the player's marker and the
// cue in the live lines, and proves over the window that the recording grew by a window of
// loud audio holding the whole cue utterance and brought live lines. An accepted window adds
// its proof to the report; a rejected one leaves "reliability-rejected-stage.json" once per
// root.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "selfcheck/reliability/reliability_event_collector.h"
#include "selfcheck/reliability/reliability_recording.h"
#include "selfcheck/reliability/reliability_records.h"

namespace quorvil::selfcheck {

using ReliabilityInstant = std::chrono::steady_clock::time_point;

// The monotonic clock and the sleeps of the reliability run; a test moves both.
struct ReliabilityClock {
  std::function<ReliabilityInstant()> now = std::chrono::steady_clock::now;
  std::function<core::Task<void>(std::chrono::steady_clock::duration)> sleep = core::sleep_for;
};

inline constexpr std::string_view kRejectedStageFile = "reliability-rejected-stage.json";

// Whole seconds and milliseconds from `start` to `now`: 0 when `now` is earlier; the
// milliseconds saturate.
std::uint64_t elapsed_whole_seconds(ReliabilityInstant start, ReliabilityInstant now);
std::uint64_t elapsed_millis(ReliabilityInstant start, ReliabilityInstant now);

// The window's measurements, and whether they make an accepted stage: at least 16,000 samples
// at an RMS of at least 100 millionths, all four quarters of the cue utterance, a live event,
// and for the soak kinds 95 to 105 percent of a window's samples.
struct StageMeasure {
  std::uint64_t index = 0;
  std::uint64_t elapsed_millis = 0;
  std::uint64_t live_events = 0;
  bool cue_heard = false;
};
struct StageEvaluation {
  StageProof proof;
  bool accepted = false;
};
StageEvaluation evaluate_stage(std::string_view reference, std::string_view grown, const StageMeasure& measure,
                               ReliabilityKind kind);

// The player's marker for stage `index` is exactly {"complete": true, "index": index}.
bool playback_marker_matches(std::string_view text, std::uint64_t index);

struct StageWindow {
  ReliabilityInstant run_start;
  host::AppHandle app;
  std::filesystem::path root;
  std::int64_t account = 0;
  std::uint64_t index = 0;
  ReliabilityKind kind = ReliabilityKind::Soak;
  // The stage's PCM as the manifest reader verified it.
  std::string_view reference;
  ReliabilityClock clock;
};

// Codes: the health check's, "reliability_stage_schedule_missed", "reliability_cue_not_fresh",
// "reliability_unexpected_capture_failure", the phase recorder's,
// "reliability_playback_marker_invalid", "reliability_stage_live_or_playback_missing",
// "reliability_pcm_shrank", "reliability_stage_audio_or_speech_mismatch" and the result
// writer's.
core::Task<core::Status> run_reliability_stage(StageWindow window, const ReliabilityHandle& handle,
                                               ReliabilityEventCollector& collector, ReliabilityReport& report);

}  // namespace quorvil::selfcheck
