/*
 * Turns screen-context events into counts and flags on the state of whichever UI case is active.
 * Every hook goes through a helper that first checks that its case is running and then that the
 * event's meeting is the case's own. The context start has to be noted before the decisions of a
 * recording UI case, because a decision is judged by the default it stored.
 */
#include "sealed_case/context_decisions.h"

#include "sealed_case/recording_ui_case.h"
#include "sealed_case/recording_ui_guard.h"
#include "sealed_case/whole_monitor_case.h"

namespace quorvil::sealed_case {
namespace {

// The session is compared inside the callback, on the state it is given. A case that has no
// meeting yet holds an empty optional, which equals no session id.
template <class F>
void update_case_meeting(std::string_view session_id, F update) {
  if (!whole_monitor_check_active()) return;
  with_whole_monitor_case([&](WholeMonitorCaseState& state) {
    if (state.session_id == session_id) update(state);
  });
}

template <class F>
void update_recording_ui_meeting(std::string_view session_id, F update) {
  if (!recording_ui_check_active()) return;
  update_recording_ui_state([&](RecordingUiCaseState& state) {
    if (state.session_id == session_id) update(state);
  });
}

}  // namespace

void note_whole_monitor_context_start(std::string_view session_id, bool zav_by_default) {
  update_case_meeting(session_id, [&](WholeMonitorCaseState& state) { state.report.default_zav = zav_by_default; });
}

void note_whole_monitor_decision(std::string_view session_id, const std::vector<std::string>& transcript_ids) {
  update_case_meeting(session_id, [&](WholeMonitorCaseState& state) {
    state.report.zav_text_decisions += 1;
    // Every id counts here, including repeated ones and those the bounded set below no longer
    // takes.
    state.report.ai_references += transcript_ids.size();
    for (const auto& id : transcript_ids) {
      // The size is tested before each insert, so a batch may be taken in part: with 98 ids held
      // and three new ones, two go in, the third is dropped, and ai_references still rises by
      // three.
      if (state.decided_references.size() >= kDecidedReferenceLimit) break;
      state.decided_references.insert(id);
    }
  });
}

void note_recording_ui_context_start(std::string_view session_id, bool zav_by_default) {
  update_recording_ui_meeting(session_id,
                              [&](RecordingUiCaseState& state) { state.report.default_zav = zav_by_default; });
}

void note_recording_ui_decision(std::string_view session_id, bool zav, const std::vector<std::string>& transcript_ids) {
  update_recording_ui_meeting(session_id, [&](RecordingUiCaseState& state) {
    // A rejected decision leaves the counts and references untouched; it can only record the
    // failure.
    if (!zav || state.readback || !state.report.default_zav) {
      if (!state.failure) apply_recording_ui_failure(state, "recording_ui_decision_rejected");
      return;
    }
    state.report.zav_text_decisions += 1;
    state.report.ai_references += transcript_ids.size();
    // A decision without references is counted but does not raise this flag, and no later decision
    // lowers it.
    if (!transcript_ids.empty()) state.report.zav_decision_saved = true;
    state.decided_references.insert(transcript_ids.begin(), transcript_ids.end());
  });
}

}  // namespace quorvil::sealed_case
