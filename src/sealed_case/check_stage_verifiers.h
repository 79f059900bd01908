// The proofs that a guarded UI self-check stage still runs where it began: in its marked root,
// for its own account, on its own fixture meeting. Each is given the stage's record already
// locked, reads the active account through its own short lock and changes nothing.
#pragma once

#include "core/error.h"
#include "sealed_case/check_stages.h"

namespace quorvil::sealed_case {

// Codes: "workflows_account_changed", "workflows_isolation_changed", "workflows_fixture_not_owned".
core::Status verify_workflows_isolation(const sealed_case::LockedStage<sealed_case::SessionWorkflowsState>& state);

// Codes: "settings_account_or_root_changed", the private settings' codes (private_settings.h),
// "settings_fixture_not_owned".
core::Status verify_settings_recovery_fixture(const sealed_case::LockedStage<sealed_case::SettingsRecoveryState>& state);

}  // namespace quorvil::sealed_case
