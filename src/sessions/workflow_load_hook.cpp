/*
 * Gates the workflow load of an active workflow check: the admit call lets it start, the finish
 * call counts it. Both test the same arguments against the shared check state, and without an
 * active check both do nothing. The load_admitted flag ties them together: admit sets it, finish
 * clears it and raises the load counter, and a nonzero counter bars a further load.
 */
#include "sessions/workflow_load_hook.h"

#include "host/check_stages.h"
#include "host/stage_guards.h"
#include "storage/account_scope.h"
#include "storage/check_stage_verifiers.h"

namespace quorvil::sessions {
namespace {

constexpr std::string_view kLoadRejected = "workflows_load_rejected";

bool load_matches(const host::SessionWorkflowsState& s, std::string_view session_id,
                  const std::optional<std::string>& scope, const std::optional<std::string>& request_id) {
  if (session_id != s.session_id) return false;
  // A readback load comes at step 0 and must carry neither scope nor request id; the other kind
  // comes at step 2 and needs both.
  if (s.readback) return s.step == 0 && !scope && !request_id;
  return s.step == 2 && request_id && s.calendar_request_id == *request_id && scope &&
         *scope == storage::account_scope_for_user(s.account);
}

}  // namespace

std::optional<std::string> admit_workflow_load(std::string_view session_id,
                                               const std::optional<std::string>& account_scope,
                                               const std::optional<std::string>& calendar_request_id) {
  if (!host::is_workflow_check_active()) return std::nullopt;
  auto state = host::lock_session_workflows_state();
  // A returned text refuses the load and nullopt lets it go on, so a failed lock refuses it too.
  if (!state) return state.error().message;
  if (auto isolated = storage::verify_workflows_isolation(*state); !isolated) return isolated.error().message;
  auto& s = **state;
  if (s.load_admitted || s.progress.loads != 0 || !load_matches(s, session_id, account_scope, calendar_request_id)) {
    host::count_workflow_unexpected(s, kLoadRejected);
    return std::string(kLoadRejected);
  }
  s.load_admitted = true;
  return std::nullopt;
}

void finish_workflow_load(std::string_view session_id, const std::optional<std::string>& account_scope,
                          const std::optional<std::string>& calendar_request_id) {
  if (!host::is_workflow_check_active()) return;
  auto state = host::lock_session_workflows_state();
  if (!state) return;
  auto& s = **state;
  if (!s.load_admitted || !load_matches(s, session_id, account_scope, calendar_request_id)) {
    host::count_workflow_unexpected(s, "workflows_load_unexpected");
    return;
  }
  s.load_admitted = false;
  ++s.progress.loads;
  s.progress.calendar_loaded = !s.readback;
}

}  // namespace quorvil::sessions
