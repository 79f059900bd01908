// Reliability reports and stage proofs that each kind's rule accepts, for the tests of the
// records and of the case flow.
#pragma once

#include "selfcheck/reliability/reliability_records.h"

namespace quorvil::selfcheck {

// Stage i as its kind's rule accepts it.
inline StageProof accepted_stage_proof(std::uint64_t i, ReliabilityKind kind) {
  // Seconds in one stage of this kind. The soak values below are all scaled from it, and the
  // interruption does not use it.
  const std::uint64_t length = reliability_stage_seconds(kind);
  const bool soak = kind != ReliabilityKind::Interruption;
  // The values are positional, so their order must follow the members of StageProof. In a soak,
  // the second and third values move with i: for a stage length of L, stage 2 gets L * 2 and L *
  // 3000 + 500, so consecutive stages follow on from each other. An interruption's stages differ
  // in their index alone.
  return StageProof{i,
                    soak ? length * i : 0,
                    soak ? length * 1000 * (i + 1) + 500 : 9000,
                    soak ? length * 16000 : 60000,
                    900,
                    2,
                    1,
                    4,
                    true};
}

// A report the kind's rule accepts in the process given.
inline ReliabilityReport accepted_reliability_report(ReliabilityKind kind, bool readback) {
  ReliabilityReport r;
  const bool interruption = kind == ReliabilityKind::Interruption;
  const std::uint64_t stages = reliability_stage_count(kind);
  r.passed = true;
  r.phase = "complete";
  if (kind == ReliabilityKind::SoakSystem) r.capture_source = CheckCaptureSource::System;
  r.untouched_default = kind != ReliabilityKind::SoakSystem;
  r.settings_restored = true;
  // False in one case, the system soak read back by another process, so that kind has two accepted
  // forms.
  r.source_matches = kind != ReliabilityKind::SoakSystem || !readback;
  r.realtime_batch = r.continuous_pipeline = r.no_unexpected_capture_failure = r.live_before_finish = r.summary_saved =
      r.wav_matches_capture = r.session_reloaded = r.persistence_matches = r.completed_state = r.cleanup_complete =
          r.playback_manifest_verified = true;
  r.fresh_process_readback = r.original_capture_verified = readback;
  r.session_loads = interruption ? 2 : 1;
  r.live_events = 20;
  r.rms_microunits = 900;
  r.summary_keywords = interruption ? 2 : 1;
  // These counts and the number of proofs pushed below come from the same value. A test that
  // changes one of them makes the report disagree with itself.
  r.full_speech_stages = r.completed_stages = r.pcm_growth_windows = r.live_growth_windows = r.cue_growth_windows =
      stages;
  for (std::uint64_t i = 0; i < stages; ++i) r.stage_proofs.push_back(accepted_stage_proof(i, kind));
  if (interruption) {
    r.captured_samples = 200000;
    r.capture_failure_events = 1;
    for (bool* flag :
         {&r.fault_handled, &r.indicator_cleared, &r.paused_state, &r.stopped_handle, &r.resume_refused,
          &r.dead_pcm_stable, &r.second_recording_succeeded, &r.distinct_sessions, &r.preserved_interrupted_prefix,
          &r.recovery_checkpoint_saved, &r.pre_finish_pcm_verified, &r.pre_finish_transcript_verified,
          &r.pre_finish_recovery_verified, &r.duplicate_fault_idempotent, &r.stale_fault_ignored}) {
      *flag = true;
    }
    // In a readback the command counters keep the report's defaults, since that process starts and
    // finishes no recording.
    if (!readback) {
      r.capture_starts = r.finish_commands = r.fault_commands = r.stale_fault_commands = 2;
      r.resume_commands = r.recovery_worker_reads = 1;
    }
  } else {
    r.elapsed_seconds = kind == ReliabilityKind::SoakLong ? 1805 : 605;
    // Kept in step with the elapsed time at 16,000 samples a second: 605 seconds give 9,680,000
    // samples and 1805 give 28,880,000.
    r.captured_samples = r.elapsed_seconds * 16000;
    r.capture_starts = r.finish_commands = readback ? 0 : 1;
  }
  return r;
}

}  // namespace quorvil::selfcheck
