#include "sealed_case/workflow_calendar_hooks.h"

#include <string>

#include "sealed_case/check_stages.h"
#include "sealed_case/stage_guards.h"
#include "storage/account_scope.h"

namespace quorvil::sealed_case {
namespace {

// Runs `admit` on the locked record; its false counts the call as unexpected with `code`.
template <class Admit>
void note_calendar_call(std::string_view code, Admit admit) {
  if (!sealed_case::is_workflow_check_active()) return;
  auto state = sealed_case::lock_session_workflows_state();
  if (!state) return;
  if (!admit(**state)) sealed_case::count_workflow_unexpected(**state, code);
}

}  // namespace

void note_workflow_calendar_open() {
  note_calendar_call("workflows_calendar_open_unexpected", [](sealed_case::SessionWorkflowsState& s) {
    if (s.readback || (s.step != 0 && s.step != 2)) return false;
    ++s.progress.calendar_opens;
    return true;
  });
}

void note_workflow_calendar_request(std::string_view session_id, std::string_view account_scope,
                                    std::string_view request_id) {
  note_calendar_call("workflows_calendar_request_unexpected", [&](sealed_case::SessionWorkflowsState& s) {
    if (s.readback || s.step != 2 || session_id != s.session_id || s.calendar_request_id ||
        account_scope != storage::account_scope_for_user(s.account)) {
      return false;
    }
    s.calendar_request_id = std::string(request_id);
    ++s.progress.calendar_requests;
    s.progress.calendar_requested = true;
    return true;
  });
}

void note_workflow_calendar_ack(std::string_view session_id, std::string_view request_id, bool error) {
  note_calendar_call("workflows_calendar_ack_unexpected", [&](sealed_case::SessionWorkflowsState& s) {
    if (s.readback || s.step != 2 || error || session_id != s.session_id || s.calendar_request_id != request_id) {
      return false;
    }
    ++s.progress.calendar_acks;
    s.progress.calendar_acknowledged = true;
    return true;
  });
}

}  // namespace quorvil::sealed_case
