// The recording-reliability check proper for a soak kind: its speech and playback manifest,
// one recording through the production start, ten stage windows on the timetable while the
// outside player speaks the cues, the duration reached, the production finish with the saved
// meeting proved, and the manifest read back unchanged at the end. The slots are filled as
// soon as each value exists, so that a failed run still reports what it had.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "selfcheck/reliability/reliability_event_collector.h"
#include "selfcheck/reliability/reliability_recording.h"
#include "selfcheck/reliability/reliability_records.h"
#include "selfcheck/reliability/reliability_speech.h"
#include "selfcheck/reliability/reliability_stage.h"

namespace quorvil::selfcheck {

struct ReliabilityRun {
  std::filesystem::path root;
  ReliabilityKind kind = ReliabilityKind::Soak;
  host::AppHandle app;
  std::int64_t account = 0;
  std::string title;
  StageSpeaker speaker = reliability_stage_speaker();
  ReliabilityClock clock;
  std::chrono::milliseconds start_limit{65000};
  std::chrono::milliseconds finish_limit{300000};
  // The program the interruption's readback child runs; empty: this process's own executable.
  std::filesystem::path readback_program;
};

struct ReliabilityRunSlots {
  std::string manifest;
  std::optional<std::string> session;
  std::vector<RecordingArtifact> artifacts;
  std::optional<std::string> recovery;
};

// A soak records one meeting through its ten windows; an interruption records stage 0, fails
// the capture on purpose, finishes the interrupted meeting with what it kept, then records
// stage 1 in a second meeting and finishes it, and proves the recovery history at the end.
// Codes: every step's own, "reliability_duration_not_reached" (less than 600 s, 1800 s for
// the long soak, from the start to the last window's end), "reliability_distinct_sessions_required",
// "reliability_manifest_changed".
core::Task<core::Status> run_recording_reliability(ReliabilityRun run, ReliabilityEventCollector& collector,
                                                   ReliabilityReport& report, ReliabilityRunSlots& slots);

}  // namespace quorvil::selfcheck
