/*
 * Decides whether the incognito part of the whole-monitor case has been observed, and marks it in
 * the case's report if so. The recorded audio must hold the expected speech, and at least one
 * visual reference must tie a saved image to a live line with the cues. The state is changed only
 * after the last check, so a refused call leaves it as it was and can be repeated with later
 * references.
 */
#include "selfcheck/whole_monitor/incognito_cue.h"

#include <algorithm>
#include <string_view>

#include "capture/kept_pcm.h"
#include "sealed_case/whole_monitor_case.h"
#include "selfcheck/recording/speech_match.h"

namespace quorvil::selfcheck {
namespace {

using sealed_case::WholeMonitorCaseState;

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The live line must carry the reference's exact speech time, so a matching transcript id alone is
// not enough.
bool counts_for_incognito(const WholeMonitorCaseState& state, const visual::VisualReference& reference) {
  if (reference.transcript_id.starts_with("manual:") || state.excluded_transcript_ids.contains(reference.transcript_id) ||
      !state.saved_images.contains(reference.image_file) ||
      reference.speech_timestamp_ms < state.incognito_speech_started_ms) {
    return false;
  }
  const auto line = state.live_lines.find(reference.transcript_id);
  return line != state.live_lines.end() && line->second.speech_time_ms == reference.speech_timestamp_ms &&
         line->second.cues && sealed_case::holds_incognito_cues(reference.transcript_text);
}

bool observe(WholeMonitorCaseState& state, const std::vector<visual::VisualReference>& references) {
  if (!state.capture_buffer || !state.before_speech_reference || !state.incognito_speech_reference ||
      state.report.samples_incognito < 2 || state.report.final_speech_events <= state.incognito_final_speech_events) {
    return false;
  }
  const auto captured = state.capture_buffer->read_all();
  if (!captured) return false;
  // Clamped because substr throws past the end: an offset of 5000 in a capture of 3000 bytes
  // becomes 3000 and leaves an empty text.
  const auto offset = static_cast<std::size_t>(std::min<std::uint64_t>(state.incognito_audio_offset, captured->size()));
  if (recording::count_speech_quarters(*state.incognito_speech_reference, as_text(*captured).substr(offset),
                                       recording::kRecordingQuarterHorizon) != 4 ||
      references.empty()) {
    return false;
  }
  // One qualifying reference is enough; the others may fail.
  if (std::none_of(references.begin(), references.end(),
                   [&state](const auto& reference) { return counts_for_incognito(state, reference); })) {
    return false;
  }
  state.report.incognito_sampling = true;
  state.report.incognito_associated = true;
  state.report.incognito_speech_complete = true;
  // Keeps the whole capture, including the part before the incognito offset.
  state.expected_capture.assign(as_text(*captured));
  return true;
}

}  // namespace

// Stays none when the case's callback is not run, which tells "no case" apart from false, "not
// observed yet".
std::optional<bool> observe_incognito_cue_reference(const std::vector<visual::VisualReference>& references) {
  std::optional<bool> observed;
  sealed_case::with_whole_monitor_case(
      [&](WholeMonitorCaseState& state) { observed = observe(state, references); });
  return observed;
}

}  // namespace quorvil::selfcheck
