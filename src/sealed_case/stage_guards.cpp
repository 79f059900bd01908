/*
 * Compares the installed case's number with the two stage modes and turns a match into a refusal
 * that is also counted in that stage's record. An action is let through only when neither guard
 * answers.
 */
#include "sealed_case/stage_guards.h"

#include "sealed_case/check_stages.h"
#include "sealed_case/ui_check_case.h"

namespace quorvil::sealed_case {

bool is_workflow_check_active() { return ui_check_case_number() == kSessionWorkflowsMode; }
bool is_settings_check_active() { return ui_check_case_number() == kSettingsRecoveryMode; }

std::optional<std::string> refuse_during_workflow_check() {
  if (!is_workflow_check_active()) return std::nullopt;
  // Only the counting depends on the lock; when it cannot be had, the action is still refused.
  if (auto locked = lock_session_workflows_state()) {
    count_workflow_unexpected(**locked, kWorkflowsBusinessActionForbidden);
  }
  return std::string(kWorkflowsBusinessActionForbidden);
}

std::optional<std::string> refuse_during_settings_check() {
  if (!is_settings_check_active()) return std::nullopt;
  if (auto locked = lock_settings_recovery_state()) {
    auto& state = **locked;
    ++state.progress.unexpected_actions;
    state.failure = kSettingsBusinessActionForbidden;
  }
  return std::string(kSettingsBusinessActionForbidden);
}

std::optional<std::string> refuse_during_guarded_stages() {
  if (auto refusal = refuse_during_workflow_check()) return refusal;
  return refuse_during_settings_check();
}

}  // namespace quorvil::sealed_case
