// The end of a reliability recording as a user's ends: proved substantial and heard live, then
// finished through the production finish command, after which the saved audio must begin with
// every captured byte and the saved meeting must pass its verification. The answer is the
// recording's artifact for the checkpoint.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "selfcheck/reliability/reliability_event_collector.h"
#include "selfcheck/reliability/reliability_recording.h"
#include "selfcheck/reliability/reliability_records.h"

namespace quorvil::selfcheck {

struct ReliabilityFinish {
  std::filesystem::path root;
  host::AppHandle app;
  std::int64_t account = 0;
  // The cues the saved transcript must hold, bit i for cue i.
  std::uint16_t cue_mask = 0;
  // The audio captured before a controlled fault, for an interrupted recording.
  std::optional<RecordingPrefix> interrupted_prefix;
  std::chrono::milliseconds limit{300000};
};

// At least 16,000 samples (a second) at an RMS of at least 100 millionths of full scale.
bool capture_substantial(std::uint64_t samples, std::uint64_t level_microunits);

// Codes: "reliability_finish_ownership_changed", "reliability_capture_empty",
// "reliability_interrupted_prefix_lost", "reliability_live_missing", the phase recorder's,
// "reliability_finish_timeout", "reliability_finish_failed", the saved audio loader's,
// "reliability_wav_capture_mismatch", "reliability_transcript_missing",
// "reliability_summary_missing", "reliability_transcript_invalid" and the saved meeting
// verification's. Counters and flags set before a failure stay set.
core::Task<core::Result<RecordingArtifact>> finish_reliability_recording(ReliabilityFinish finish,
                                                                         const ReliabilityHandle& handle,
                                                                         ReliabilityEventCollector& collector,
                                                                         ReliabilityReport& report);

}  // namespace quorvil::selfcheck
