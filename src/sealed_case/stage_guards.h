// The flags that tell business code whether the process runs the session-workflows (mode 9)
// or the settings-recovery (mode 14) stage of the UI self-check, readback included, and the
// guards every business action passes first while one of them runs. In a normal run no case is
// installed: both flags are false and the guards take no lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvil::sealed_case {

inline constexpr int kSessionWorkflowsMode = 9;
inline constexpr int kSettingsRecoveryMode = 14;
inline constexpr std::string_view kWorkflowsBusinessActionForbidden = "workflows_business_action_forbidden";
inline constexpr std::string_view kSettingsBusinessActionForbidden = "settings_business_action_forbidden";
// Every sharing request while the settings-recovery stage runs.
inline constexpr std::string_view kSettingsRecoveryForbidden = "settings_recovery_sharing_forbidden";

bool is_workflow_check_active();
bool is_settings_check_active();

// None when the action may run; else the refusal, counted in the stage's record when the stage
// has installed it (the workflows record keeps its first failure, the settings record takes
// this one in place of any other).
std::optional<std::string> refuse_during_workflow_check();
std::optional<std::string> refuse_during_settings_check();

// The workflows guard, then the settings guard: the first refusal.
std::optional<std::string> refuse_during_guarded_stages();

}  // namespace quorvil::sealed_case
