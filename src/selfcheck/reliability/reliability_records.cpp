/*
 * Turns the reliability records into JSON and back and decides whether a report proves its case.
 * Acceptance checks what the kinds share, then the stage proofs, then either the interruption or
 * the soak rules. A first run and a fresh readback are held to different command counts, so
 * neither report can stand in for the other. The remaining helpers look for leftovers in the
 * check's root and for expected words in text.
 */
#include "selfcheck/reliability/reliability_records.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <array>

#include "core/json_read.h"
#include "core/json_strict_record.h"
#include "core/json_write.h"
#include "core/unicode_case.h"
#include "sealed_case/live_line_observer.h"
#include "selfcheck/capture/delegated_verdicts.h"
#include "selfcheck/check_file.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;

bool soak(ReliabilityKind kind) { return kind != ReliabilityKind::Interruption; }

bool proof_good(const StageProof& p, std::uint64_t i, ReliabilityKind kind) {
  if (p.index != i) return false;
  if (soak(kind)) {
    const std::uint64_t length = reliability_stage_seconds(kind);
    const std::uint64_t expected_samples = length * 16000;
    // For the long soak a stage is 180 s, so 2880000 samples are expected and 2736000 to 3024000
    // accepted, five percent either way.
    const std::uint64_t end_millis = length * 1000 * (i + 1);
    // A stage must end no earlier than its schedule and at most two seconds late. Stage 2 of the
    // long soak starts at 360 s and must end between 540000 and 542000 ms.
    if (p.scheduled_seconds != length * i || p.elapsed_millis < end_millis || p.elapsed_millis > end_millis + 2000 ||
        p.pcm_samples < expected_samples / 100 * 95 || p.pcm_samples > expected_samples / 100 * 105) {
      return false;
    }
  } else if (p.scheduled_seconds != 0) {
    return false;
  }
  return p.pcm_samples >= 16000 && p.rms_microunits >= 100 && p.new_cue_matches == 1 && p.full_speech_quarters == 4 &&
         p.live_events >= 1 && p.playback_completed;
}

// Interruption reports need all of these true and soak reports all false. A new interruption flag
// must be added here, and the array size raised here and in all_are, or neither rule sees it.
std::array<bool, 15> interruption_flags(const ReliabilityReport& r) {
  return {r.fault_handled,
          r.indicator_cleared,
          r.paused_state,
          r.stopped_handle,
          r.resume_refused,
          r.dead_pcm_stable,
          r.second_recording_succeeded,
          r.distinct_sessions,
          r.preserved_interrupted_prefix,
          r.recovery_checkpoint_saved,
          r.pre_finish_pcm_verified,
          r.pre_finish_transcript_verified,
          r.pre_finish_recovery_verified,
          r.duplicate_fault_idempotent,
          r.stale_fault_ignored};
}

bool all_are(const std::array<bool, 15>& flags, bool value) {
  for (bool flag : flags) {
    if (flag != value) return false;
  }
  return true;
}

// The readback must show the same flags and the single failure event, but no commands of its own.
// The first run needs two starts and finishes, a failure and its repeat, two stale failures, one
// child read and one resume.
bool interruption_holds(const ReliabilityReport& r, bool readback) {
  if (r.capture_failure_events != 1 || !all_are(interruption_flags(r), true)) return false;
  if (readback) {
    return r.capture_starts == 0 && r.finish_commands == 0 && r.fault_commands == 0 && r.resume_commands == 0 &&
           r.recovery_worker_reads == 0 && r.stale_fault_commands == 0;
  }
  return r.capture_starts == 2 && r.finish_commands == 2 && r.fault_commands == 2 && r.resume_commands == 1 &&
         r.recovery_worker_reads == 1 && r.stale_fault_commands == 2;
}

bool soak_holds(const ReliabilityReport& r, bool readback, ReliabilityKind kind) {
  // The least time is the stage count times the stage length: 10 * 180 = 1800 s or 10 * 60 = 600
  // s, with 30 s of slack above.
  const std::uint64_t least = kind == ReliabilityKind::SoakLong ? 1800 : 600;
  if (r.elapsed_seconds < least || r.elapsed_seconds > least + 30) return false;
  // 15200 and 16800 are 95 and 105 percent of 16000 samples a second. A run of 600 s needs 9120000
  // to 10080000 samples.
  if (r.captured_samples < r.elapsed_seconds * 15200 || r.captured_samples > r.elapsed_seconds * 16800) return false;
  if (r.capture_failure_events != 0 || !all_are(interruption_flags(r), false)) return false;
  if (r.recovery_worker_reads != 0 || r.stale_fault_commands != 0 || r.resume_commands != 0) return false;
  const std::uint64_t once = readback ? 0 : 1;
  return r.capture_starts == once && r.finish_commands == once && r.fault_commands == 0;
}

}  // namespace

std::size_t reliability_stage_count(ReliabilityKind kind) { return soak(kind) ? 10 : 2; }

std::uint64_t reliability_stage_seconds(ReliabilityKind kind) { return kind == ReliabilityKind::SoakLong ? 180 : 60; }

std::string serialize_reliability_checkpoint(const ReliabilityCheckpoint& checkpoint) {
  return core::to_json_value(checkpoint).dump();
}

core::Result<ReliabilityCheckpoint> parse_reliability_checkpoint(std::string_view text) {
  return core::parse_record_strictly<ReliabilityCheckpoint>(text);
}

core::Result<ReliabilityReport> parse_reliability_report(std::string_view text) {
  return core::parse_record_strictly<ReliabilityReport>(text);
}

core::Json stage_proof_value(const StageProof& proof) { return sorted_members(core::to_json_value(proof)); }

core::Json reliability_report_value(const ReliabilityReport& report) {
  core::Json value = core::to_json_value(report);
  core::Json proofs = core::Json::array();
  // The proofs are put in again one by one so that their members come out sorted.
  for (const auto& proof : report.stage_proofs) proofs.push_back(stage_proof_value(proof));
  value["stageProofs"] = std::move(proofs);
  return value;
}

// Checks only the proofs it is given, so an empty or partial list can pass;
// reliability_report_accepts compares the count first.
bool stage_proofs_on_schedule(const std::vector<StageProof>& proofs, ReliabilityKind kind) {
  for (std::size_t i = 0; i < proofs.size(); ++i) {
    if (!proof_good(proofs[i], i, kind)) return false;
  }
  return true;
}

bool reliability_report_accepts(const ReliabilityReport& r, bool readback, ReliabilityKind kind) {
  const bool system = kind == ReliabilityKind::SoakSystem;
  const std::uint64_t stages = reliability_stage_count(kind);
  const bool interruption = kind == ReliabilityKind::Interruption;
  // The source is named only for the system kind and must be absent for the others.
  if (r.capture_source != (system ? std::optional(CheckCaptureSource::System) : std::nullopt)) return false;
  if (r.untouched_default == system || !r.settings_restored) return false;
  // For the system kind the first run must have matched the source and the readback must not claim
  // it. The other kinds need true in both.
  if (r.source_matches != (system ? !readback : true)) return false;
  if (!r.realtime_batch || !r.continuous_pipeline || !r.no_unexpected_capture_failure || !r.live_before_finish ||
      !r.summary_saved || !r.wav_matches_capture || !r.session_reloaded || !r.persistence_matches ||
      !r.completed_state || !r.cleanup_complete || !r.playback_manifest_verified) {
    return false;
  }
  if (r.fresh_process_readback != readback || r.original_capture_verified != readback) return false;
  if (r.session_loads != (interruption ? 2 : 1) || r.live_events < stages) return false;
  // The sample floor is one second a stage: 160000 for a soak, 32000 for an interruption.
  if (r.rms_microunits < 100 || r.summary_keywords < (interruption ? 2 : 1) || r.captured_samples < stages * 16000) {
    return false;
  }
  for (std::uint64_t windows :
       {r.full_speech_stages, r.completed_stages, r.pcm_growth_windows, r.live_growth_windows, r.cue_growth_windows}) {
    if (windows != stages) return false;
  }
  if (r.stage_proofs.size() != stages || !stage_proofs_on_schedule(r.stage_proofs, kind)) return false;
  return interruption ? interruption_holds(r, readback) : soak_holds(r, readback, kind);
}

// Judges a first run only; a readback report fails here because its readback flag is set.
bool reliability_report_passes(const ReliabilityReport& report, ReliabilityKind kind) {
  return report.passed && report.phase == "complete" && reliability_report_accepts(report, false, kind);
}

core::Status write_reliability_result(const fs::path& root, const ReliabilityReport& report) {
  return write_check_record(root / kReliabilityResultFile, report);
}

bool reliability_root_is_fresh(const fs::path& root) {
  for (const char* name : {"reliability-checkpoint.json", "reliability-playback-manifest.json",
                           "reliability-recovery-probe.json", "reliability-recovery-readback.json"}) {
    struct stat entry {};
    const fs::path path = root / name;
    if (::stat(path.c_str(), &entry) == 0) return false;
    // stat follows links and finds nothing behind a dangling one, so lstat is needed to see that
    // the name is taken.
    if (::lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) return false;
  }
  return true;
}

std::string playback_marker_name(std::size_t index) {
  // Index 3 gives reliability-playback-03-done.json; the padding keeps names below 100 in order.
  return fmt::format("reliability-playback-{:02}-done.json", index);
}

// The range excludes `end`, so an empty range answers true.
bool playback_markers_absent(const fs::path& root, std::size_t first, std::size_t end) {
  for (std::size_t index = first; index < end; ++index) {
    struct stat entry {};
    if (::stat((root / playback_marker_name(index)).c_str(), &entry) == 0) return false;
  }
  return true;
}

bool reliability_cues_present(std::uint16_t cue_mask, std::string_view text) {
  for (std::size_t i = 0; i < sealed_case::kLiveCueWords.size(); ++i) {
    // Bit i asks for word i: a mask of 5 needs the first and third words. A mask of zero asks for
    // nothing and passes, and bits past the list are ignored.
    if ((cue_mask >> i) & 1U && !sealed_case::contains_word(text, sealed_case::kLiveCueWords[i])) return false;
  }
  return true;
}

// A word counts once however often it occurs, and parts of longer words count: "Budgets for
// Friday, budget recap" gives 3.
std::uint64_t count_reliability_summary_keywords(std::string_view summary) {
  const std::string lowered = core::to_lower_unicode(summary);
  std::uint64_t found = 0;
  for (std::string_view word : {"budget", "friday", "recap", "alice", "lamps"}) {
    if (lowered.find(word) != std::string::npos) ++found;
  }
  return found;
}

}  // namespace quorvil::selfcheck
