// `standalone_settings_recovery_fixture`: the settings-recovery driver's one private channel. It
// works only while the process runs that case; before the case's record exists it answers
// {"ready": false}; otherwise it proves the case still runs in its own root for its own account,
// observes the program with the record unlocked, proves it again under the lock and answers the
// step there (settings_steps.h).
#pragma once

#include <string>

#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/caller.h"
#include "selfcheck/settings_recovery/settings_steps.h"

namespace quorvil::selfcheck::settings_recovery {

// Codes: "sealed_settings_case_required", "settings_case_invalid", the fixture proof's codes,
// "settings_snapshot_invalid", and answer_settings_call's.
core::Task<core::Result<core::Json>> standalone_settings_recovery_fixture(std::string step, SettingsObserved observed,
                                                                          host::CallingWindow window,
                                                                          host::AppHandle app);

}  // namespace quorvil::selfcheck::settings_recovery
