// The proofs that a guarded UI self-check stage still runs where it began: in its marked root,
// for its own account, on its own fixture meeting. Each is given the stage's record already
// locked, reads the active account through its own short lock and changes nothing.
#pragma once

#include "core/error.h"
#include "host/check_stages.h"

namespace quorvil::storage {

// Codes: "workflows_account_changed", "workflows_isolation_changed", "workflows_fixture_not_owned".
core::Status verify_workflows_isolation(const host::LockedStage<host::SessionWorkflowsState>& state);

// Codes: "settings_account_or_root_changed", the private settings' codes (private_settings.h),
// "settings_fixture_not_owned".
core::Status verify_settings_recovery_fixture(const host::LockedStage<host::SettingsRecoveryState>& state);

}  // namespace quorvil::storage
