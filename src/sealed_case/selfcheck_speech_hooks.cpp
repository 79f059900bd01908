/*
 * Enters final speech from the live delivery into the recording UI case's record. Each hook does
 * its work in one update: outside the observing window it returns silently, while inside it speech
 * of another meeting fails the case. The lineage hook also binds a capture run and collects the
 * parts that mention the cue words.
 */
#include "sealed_case/selfcheck_speech_hooks.h"

#include <string>

#include "core/unicode_case.h"
#include "sealed_case/recording_ui_case.h"

namespace quorvil::sealed_case {
namespace {

// The case takes observations once armed in a mounted run; a finished case is closed.
bool observing(const RecordingUiCaseState& state) { return state.armed && !state.readback; }

bool expects(const RecordingUiCaseState& state, std::string_view meeting_id) {
  return !state.done && state.session_id && *state.session_id == meeting_id;
}

bool sound(const RecordingUiCaseState& state, std::string_view capture_run_id, const host::SpeechPartView& part) {
  // The colon closes the run id, so run r1 accepts r1:7 but not r12:7.
  const std::string prefix = std::string(capture_run_id) + ":";
  // The size is tested before the insertion, so this hook never grows the map past the limit.
  return part.id.starts_with(prefix) && part.id.size() <= kSpeechPartIdLimit && part.end_ms != 0 &&
         state.speech_parts.size() < kSpeechPartLimit;
}

}  // namespace

void note_selfcheck_final_speech(std::string_view meeting_id) {
  update_recording_ui_state([&](RecordingUiCaseState& state) {
    if (!observing(state)) return;
    if (!expects(state, meeting_id)) return apply_recording_ui_failure(state, "recording_ui_speech_wrong_session");
    ++state.report.final_speech_events;
    state.report.timestamped_speech = true;
  });
}

void check_selfcheck_speech_lineage(std::string_view meeting_id, std::string_view capture_run_id,
                                    const std::vector<host::SpeechPartView>& parts) {
  update_recording_ui_state([&](RecordingUiCaseState& state) {
    if (!observing(state)) return;
    if (!expects(state, meeting_id) || capture_run_id.empty() ||
        (state.speech_run && *state.speech_run != capture_run_id))
      return apply_recording_ui_failure(state, "recording_ui_speech_lineage_rejected");
    state.speech_run = std::string(capture_run_id);
    // Parts are taken in order; those before an unsound one stay recorded when the case fails.
    for (const auto& part : parts) {
      if (!sound(state, capture_run_id, part))
        return apply_recording_ui_failure(state, "recording_ui_speech_lineage_invalid");
      const std::string id(part.id);
      // A repeated id replaces its end time instead of adding an entry.
      state.speech_parts[id] = part.end_ms;
      const std::string lower = core::to_lower_unicode(part.text);
      // Both words must occur in the same part, in either order and in upper or lower case.
      if (lower.find("crimson") != std::string::npos && lower.find("valley") != std::string::npos) {
        state.cue_parts.insert(id);
      }
    }
  });
}

}  // namespace quorvil::sealed_case
