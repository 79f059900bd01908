// The reliability check's records: the kind of run, the proof of one stage window, the saved
// recording's artifact, the report both processes write to "reliability-result.json" and the
// checkpoint the first run leaves for its fresh readback ("reliability-checkpoint.json",
// compact). Readers take every key once and no other, nothing after the value, and also the
// values as an array in key order; a kind or capture source is also read as an object whose one
// key is its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/record.h"

namespace quorvil::selfcheck {

enum class ReliabilityKind { Soak, SoakSystem, SoakLong, Interruption };
constexpr auto json_variants(ReliabilityKind) {
  return core::variants<ReliabilityKind>("ReliabilityKind", {{ReliabilityKind::Soak, "soak"},
                                                             {ReliabilityKind::SoakSystem, "soak_system"},
                                                             {ReliabilityKind::SoakLong, "soak_long"},
                                                             {ReliabilityKind::Interruption, "interruption"}});
}

// 2 stages for an interruption, 10 for the soak kinds.
std::size_t reliability_stage_count(ReliabilityKind kind);
// 180 seconds for the long soak, 60 for the others.
std::uint64_t reliability_stage_seconds(ReliabilityKind kind);

// The capture source a check records: "system", or "mix" for every other source.
enum class CheckCaptureSource { Mix, System };
constexpr auto json_variants(CheckCaptureSource) {
  return core::variants<CheckCaptureSource>("CheckCaptureSource",
                                            {{CheckCaptureSource::Mix, "mix"}, {CheckCaptureSource::System, "system"}});
}

struct StageProof {
  std::uint64_t index = 0;
  std::uint64_t scheduled_seconds = 0;
  std::uint64_t elapsed_millis = 0;
  std::uint64_t pcm_samples = 0;
  std::uint64_t rms_microunits = 0;
  std::uint64_t live_events = 0;
  std::uint64_t new_cue_matches = 0;
  std::uint64_t full_speech_quarters = 0;
  bool playback_completed = false;

  bool operator==(const StageProof&) const = default;
  static constexpr auto fields() {
    using R = StageProof;
    return core::record<R>("StageProof", core::field("index", &R::index),
                           core::field("scheduledSeconds", &R::scheduled_seconds),
                           core::field("elapsedMillis", &R::elapsed_millis), core::field("pcmSamples", &R::pcm_samples),
                           core::field("rmsMicrounits", &R::rms_microunits), core::field("liveEvents", &R::live_events),
                           core::field("newCueMatches", &R::new_cue_matches),
                           core::field("fullSpeechQuarters", &R::full_speech_quarters),
                           core::field("playbackCompleted", &R::playback_completed))
        .deny_unknown_fields()
        .or_sequence();
  }
};

// The audio prefix that survived an interruption: its samples and the digest of its bytes.
struct RecordingPrefix {
  std::uint64_t samples = 0;
  std::string sha256;

  bool operator==(const RecordingPrefix&) const = default;
  static constexpr auto fields() {
    using R = RecordingPrefix;
    return core::record<R>("Prefix", core::field("samples", &R::samples), core::field("sha256", &R::sha256))
        .deny_unknown_fields()
        .or_sequence();
  }
};

// One finished recording: its meeting, the digests of what was saved and captured, and the cues
// it had to hear (bit i: cue i).
struct RecordingArtifact {
  std::string session;
  std::string transcript;
  std::string summary;
  std::string wav;
  std::uint64_t captured_samples = 0;
  std::string captured_prefix;
  std::uint16_t cue_mask = 0;
  std::optional<RecordingPrefix> interrupted_prefix;

  bool operator==(const RecordingArtifact&) const = default;
  static constexpr auto fields() {
    using R = RecordingArtifact;
    return core::record<R>("Artifact", core::field("session", &R::session), core::field("transcript", &R::transcript),
                           core::field("summary", &R::summary), core::field("wav", &R::wav),
                           core::field("captured_samples", &R::captured_samples),
                           core::field("captured_prefix", &R::captured_prefix), core::field("cue_mask", &R::cue_mask),
                           core::field("interrupted_prefix", &R::interrupted_prefix))
        .deny_unknown_fields()
        .or_sequence();
  }
};

struct ReliabilityReport {
  std::optional<CheckCaptureSource> capture_source;
  bool passed = false;
  std::string phase;
  bool untouched_default = false;
  bool settings_restored = false;
  bool source_matches = false;
  bool realtime_batch = false;
  bool continuous_pipeline = false;
  bool no_unexpected_capture_failure = false;
  bool live_before_finish = false;
  bool summary_saved = false;
  bool wav_matches_capture = false;
  bool session_reloaded = false;
  bool persistence_matches = false;
  bool completed_state = false;
  bool cleanup_complete = false;
  bool fresh_process_readback = false;
  bool original_capture_verified = false;
  bool playback_manifest_verified = false;
  // Set only by the interruption kind.
  bool fault_handled = false;
  bool indicator_cleared = false;
  bool paused_state = false;
  bool stopped_handle = false;
  bool resume_refused = false;
  bool dead_pcm_stable = false;
  bool second_recording_succeeded = false;
  bool distinct_sessions = false;
  bool preserved_interrupted_prefix = false;
  bool recovery_checkpoint_saved = false;
  bool pre_finish_pcm_verified = false;
  bool pre_finish_transcript_verified = false;
  bool pre_finish_recovery_verified = false;
  bool duplicate_fault_idempotent = false;
  bool stale_fault_ignored = false;
  std::uint64_t capture_starts = 0;
  std::uint64_t finish_commands = 0;
  std::uint64_t fault_commands = 0;
  std::uint64_t resume_commands = 0;
  std::uint64_t recovery_worker_reads = 0;
  std::uint64_t stale_fault_commands = 0;
  std::uint64_t session_loads = 0;
  std::uint64_t live_events = 0;
  std::uint64_t captured_samples = 0;
  std::uint64_t rms_microunits = 0;
  std::uint64_t elapsed_seconds = 0;
  std::uint64_t completed_stages = 0;
  std::uint64_t pcm_growth_windows = 0;
  std::uint64_t live_growth_windows = 0;
  std::uint64_t cue_growth_windows = 0;
  std::uint64_t full_speech_stages = 0;
  std::uint64_t capture_failure_events = 0;
  std::uint64_t summary_keywords = 0;
  std::vector<StageProof> stage_proofs;

  bool operator==(const ReliabilityReport&) const = default;
  static constexpr auto fields() {
    using R = ReliabilityReport;
    return core::record<R>(
               "ReliabilityReport", core::field("captureSource", &R::capture_source).omit_when_none(),
               core::field("passed", &R::passed), core::field("phase", &R::phase),
               core::field("untouchedDefault", &R::untouched_default),
               core::field("settingsRestored", &R::settings_restored), core::field("sourceMatches", &R::source_matches),
               core::field("realtimeBatch", &R::realtime_batch),
               core::field("continuousPipeline", &R::continuous_pipeline),
               core::field("noUnexpectedCaptureFailure", &R::no_unexpected_capture_failure),
               core::field("liveBeforeFinish", &R::live_before_finish), core::field("summarySaved", &R::summary_saved),
               core::field("wavMatchesCapture", &R::wav_matches_capture),
               core::field("sessionReloaded", &R::session_reloaded),
               core::field("persistenceMatches", &R::persistence_matches),
               core::field("completedState", &R::completed_state), core::field("cleanupComplete", &R::cleanup_complete),
               core::field("freshProcessReadback", &R::fresh_process_readback),
               core::field("originalCaptureVerified", &R::original_capture_verified),
               core::field("playbackManifestVerified", &R::playback_manifest_verified),
               core::field("faultHandled", &R::fault_handled), core::field("indicatorCleared", &R::indicator_cleared),
               core::field("pausedState", &R::paused_state), core::field("stoppedHandle", &R::stopped_handle),
               core::field("resumeRefused", &R::resume_refused), core::field("deadPcmStable", &R::dead_pcm_stable),
               core::field("secondRecordingSucceeded", &R::second_recording_succeeded),
               core::field("distinctSessions", &R::distinct_sessions),
               core::field("preservedInterruptedPrefix", &R::preserved_interrupted_prefix),
               core::field("recoveryCheckpointSaved", &R::recovery_checkpoint_saved),
               core::field("preFinishPcmVerified", &R::pre_finish_pcm_verified),
               core::field("preFinishTranscriptVerified", &R::pre_finish_transcript_verified),
               core::field("preFinishRecoveryVerified", &R::pre_finish_recovery_verified),
               core::field("duplicateFaultIdempotent", &R::duplicate_fault_idempotent),
               core::field("staleFaultIgnored", &R::stale_fault_ignored),
               core::field("captureStarts", &R::capture_starts), core::field("finishCommands", &R::finish_commands),
               core::field("faultCommands", &R::fault_commands), core::field("resumeCommands", &R::resume_commands),
               core::field("recoveryWorkerReads", &R::recovery_worker_reads),
               core::field("staleFaultCommands", &R::stale_fault_commands),
               core::field("sessionLoads", &R::session_loads), core::field("liveEvents", &R::live_events),
               core::field("capturedSamples", &R::captured_samples), core::field("rmsMicrounits", &R::rms_microunits),
               core::field("elapsedSeconds", &R::elapsed_seconds), core::field("completedStages", &R::completed_stages),
               core::field("pcmGrowthWindows", &R::pcm_growth_windows),
               core::field("liveGrowthWindows", &R::live_growth_windows),
               core::field("cueGrowthWindows", &R::cue_growth_windows),
               core::field("fullSpeechStages", &R::full_speech_stages),
               core::field("captureFailureEvents", &R::capture_failure_events),
               core::field("summaryKeywords", &R::summary_keywords), core::field("stageProofs", &R::stage_proofs))
        .deny_unknown_fields()
        .or_sequence();
  }
};

struct ReliabilityCheckpoint {
  std::uint8_t version = 2;
  std::uint32_t pid = 0;
  std::int64_t account = 0;
  ReliabilityKind kind = ReliabilityKind::Soak;
  std::string manifest;
  std::vector<RecordingArtifact> artifacts;
  std::optional<std::string> recovery;
  ReliabilityReport report;

  bool operator==(const ReliabilityCheckpoint&) const = default;
  static constexpr auto fields() {
    using R = ReliabilityCheckpoint;
    return core::record<R>("Checkpoint", core::field("version", &R::version), core::field("pid", &R::pid),
                           core::field("account", &R::account), core::field("kind", &R::kind),
                           core::field("manifest", &R::manifest), core::field("artifacts", &R::artifacts),
                           core::field("recovery", &R::recovery), core::field("report", &R::report))
        .deny_unknown_fields()
        .or_sequence();
  }
};

// Cues 0 to 9, the cue mask of a soak's recording.
inline constexpr std::uint16_t kAllReliabilityCues = 0x3FF;

inline constexpr std::string_view kReliabilityResultFile = "reliability-result.json";
inline constexpr std::string_view kReliabilityCheckpointFile = "reliability-checkpoint.json";

// Compact bytes, keys in declared order.
std::string serialize_reliability_checkpoint(const ReliabilityCheckpoint& checkpoint);
core::Result<ReliabilityCheckpoint> parse_reliability_checkpoint(std::string_view text);
core::Result<ReliabilityReport> parse_reliability_report(std::string_view text);

// The proof's keys in sorted order, for the capture verdict's result and the rejected stage.
core::Json stage_proof_value(const StageProof& proof);
// The report as the capture verdict's result: its members, its stage proofs as their values.
core::Json reliability_report_value(const ReliabilityReport& report);

// Proof i (from 0) is good when its index is i; for the soak kinds when it was scheduled at i
// stage lengths, evaluated within 2 s after i + 1 stage lengths and gained 95 to 105 percent of a
// stage's samples; for an interruption when it was scheduled at 0; and for every kind when it
// gained at least 16,000 samples at an RMS of at least 100 millionths, heard its cue newly once,
// all four quarters of its speech, a live line and a completed playback.
bool stage_proofs_on_schedule(const std::vector<StageProof>& proofs, ReliabilityKind kind);

bool reliability_report_accepts(const ReliabilityReport& report, bool readback, ReliabilityKind kind);
// Passed, phase exactly "complete" and the first process's rule.
bool reliability_report_passes(const ReliabilityReport& report, ReliabilityKind kind);

// Pretty, keys in declared order. Codes: "report_path_invalid", "report_write_failed".
core::Status write_reliability_result(const std::filesystem::path& root, const ReliabilityReport& report);

// None of the checkpoint, the manifest, the recovery probe and its readback is there (a dangling
// link counts as there).
bool reliability_root_is_fresh(const std::filesystem::path& root);
// No "reliability-playback-NN-done.json" from `first` up to `end` can be seen following links.
bool playback_markers_absent(const std::filesystem::path& root, std::size_t first, std::size_t end);
std::string playback_marker_name(std::size_t index);

// Each cue of the mask's bits 0 to 9 (the live observer's cue words, stage i speaking word i) is
// a whole word of `text`.
bool reliability_cues_present(std::uint16_t cue_mask, std::string_view text);
// How many of budget, friday, recap, alice and lamps the lower-cased summary holds (0 to 5).
std::uint64_t count_reliability_summary_keywords(std::string_view summary);

}  // namespace quorvil::selfcheck
