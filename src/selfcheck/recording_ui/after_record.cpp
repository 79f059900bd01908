/*
 * Gathers the evidence that recording went on after a resume, then judges it. The case state is
 * only read: its values stored at the resume are compared with the current report, speech parts
 * and screenshots. Every finding is filled in even when an earlier one is missing, so a failed
 * record still shows what was found. The part and reference counts are recorded but do not enter
 * the verdict.
 */
#include "selfcheck/recording_ui/after_record.h"

#include <cstdint>
#include <string>

#include "core/unicode_case.h"
#include "selfcheck/recording/speech_match.h"

namespace quorvil::selfcheck {
namespace {

using visual::VisualReference;

bool has_after_cues(std::string_view text) {
  const auto lowered = core::to_lower_unicode(text);
  return lowered.find("crimson") != std::string::npos && lowered.find("valley") != std::string::npos;
}

bool since_resume(std::uint64_t speech_ms, std::int64_t resume_ms) {
  // Without the first test a resume time of 0 would make all speech count as spoken after the
  // resume.
  return resume_ms > 0 && speech_ms >= static_cast<std::uint64_t>(resume_ms);
}

// Not a manual screenshot, not there at the resume, and spoken at or after it.
bool new_since_resume(const sealed_case::RecordingUiCaseState& state, const VisualReference& reference) {
  return !reference.transcript_id.starts_with("manual:") &&
         !state.references_at_resume.contains(reference.transcript_id) &&
         since_resume(reference.speech_timestamp_ms, state.resume_time_ms);
}

bool associated(const sealed_case::RecordingUiCaseState& state, std::string_view capture_run, const VisualReference& reference,
                bool cues) {
  if (!cues || !new_since_resume(state, reference)) return false;
  // The colon ends the run's name: "run-1" matches "run-1:4" but not "run-12:4". The empty run is
  // refused separately, as its prefix would be a bare colon.
  if (capture_run.empty() || !reference.transcript_id.starts_with(std::string(capture_run) + ":")) return false;
  if (!state.decided_references.contains(reference.transcript_id)) return false;
  const auto part = state.speech_parts.find(reference.transcript_id);
  // The screenshot must carry exactly the time stored for the speech part of the same id; a near
  // time is not enough.
  return part != state.speech_parts.end() && part->second == reference.speech_timestamp_ms;
}

}  // namespace

sealed_case::AfterRecord compute_after_record(const sealed_case::RecordingUiCaseState& state, std::string_view capture_run,
                                       const std::vector<VisualReference>& references,
                                       std::string_view captured_since_mark, bool dom_cues) {
  sealed_case::AfterRecord after;
  if (state.stimulus_references) {
    after.pcm_quarters = static_cast<std::uint64_t>(recording::count_speech_quarters(
        (*state.stimulus_references)[2], captured_since_mark, recording::kRecordingQuarterHorizon));
  }
  after.new_speech = state.report.final_speech_events > state.final_speech_events_at_resume;
  // One more sample is not enough: with 5 at the resume, 7 are needed.
  after.new_samples = state.report.samples >= state.samples_at_resume + 2;
  after.dom_cues = dom_cues;
  for (const auto& [id, speech_ms] : state.speech_parts) {
    if (!since_resume(speech_ms, state.resume_time_ms)) continue;
    ++after.parts_after_resume;
    // Whether a part holds the cues comes from the state's cue_parts; its text is not searched
    // here.
    if (state.cue_parts.contains(id)) ++after.parts_with_cues_after_resume;
  }
  for (const auto& reference : references) {
    const bool cues = has_after_cues(reference.transcript_text);
    if (new_since_resume(state, reference)) ++after.new_references;
    // Counts screenshots from before the resume too, unlike new_references.
    if (cues) ++after.references_with_cues;
    // One associated screenshot is enough, and later ones cannot clear the flag.
    if (associated(state, capture_run, reference, cues)) after.association = true;
  }
  return after;
}

bool after_record_passes(const sealed_case::AfterRecord& after) {
  return after.new_speech && after.new_samples && after.dom_cues && after.association && after.pcm_quarters == 4;
}

}  // namespace quorvil::selfcheck
