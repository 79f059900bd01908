#include "sealed_case/context_decisions.h"

#include "sealed_case/whole_monitor_case.h"

namespace quorvil::sealed_case {
namespace {

template <class F>
void update_case_meeting(std::string_view session_id, F update) {
  if (!whole_monitor_check_active()) return;
  with_whole_monitor_case([&](WholeMonitorCaseState& state) {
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
    state.report.ai_references += transcript_ids.size();
    for (const auto& id : transcript_ids) {
      if (state.decided_references.size() >= kDecidedReferenceLimit) break;
      state.decided_references.insert(id);
    }
  });
}

}  // namespace quorvil::sealed_case
