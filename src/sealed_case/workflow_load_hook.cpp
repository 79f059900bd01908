#include "sealed_case/workflow_load_hook.h"

#include "sealed_case/check_stages.h"
#include "sealed_case/stage_guards.h"
#include "storage/account_scope.h"
#include "sealed_case/check_stage_verifiers.h"

namespace quorvil::sealed_case {
namespace {

constexpr std::string_view kLoadRejected = "workflows_load_rejected";

bool load_matches(const sealed_case::SessionWorkflowsState& s, std::string_view session_id,
                  const std::optional<std::string>& scope, const std::optional<std::string>& request_id) {
  if (session_id != s.session_id) return false;
  if (s.readback) return s.step == 0 && !scope && !request_id;
  return s.step == 2 && request_id && s.calendar_request_id == *request_id && scope &&
         *scope == storage::account_scope_for_user(s.account);
}

}  // namespace

std::optional<std::string> admit_workflow_load(std::string_view session_id,
                                               const std::optional<std::string>& account_scope,
                                               const std::optional<std::string>& calendar_request_id) {
  if (!sealed_case::is_workflow_check_active()) return std::nullopt;
  auto state = sealed_case::lock_session_workflows_state();
  if (!state) return state.error().message;
  if (auto isolated = sealed_case::verify_workflows_isolation(*state); !isolated) return isolated.error().message;
  auto& s = **state;
  if (s.load_admitted || s.progress.loads != 0 || !load_matches(s, session_id, account_scope, calendar_request_id)) {
    sealed_case::count_workflow_unexpected(s, kLoadRejected);
    return std::string(kLoadRejected);
  }
  s.load_admitted = true;
  return std::nullopt;
}

void finish_workflow_load(std::string_view session_id, const std::optional<std::string>& account_scope,
                          const std::optional<std::string>& calendar_request_id) {
  if (!sealed_case::is_workflow_check_active()) return;
  auto state = sealed_case::lock_session_workflows_state();
  if (!state) return;
  auto& s = **state;
  if (!s.load_admitted || !load_matches(s, session_id, account_scope, calendar_request_id)) {
    sealed_case::count_workflow_unexpected(s, "workflows_load_unexpected");
    return;
  }
  s.load_admitted = false;
  ++s.progress.loads;
  s.progress.calendar_loaded = !s.readback;
}

}  // namespace quorvil::sealed_case
