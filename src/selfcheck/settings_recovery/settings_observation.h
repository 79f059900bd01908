// What the settings-recovery case's referee looks at on each call: the settings in memory and as
// a fresh load of the settings file gives them, the "settings" and "profile" windows, the meeting
// the session manager has loaded with its lines, and the provider and sign-in settings as one
// text. The stage's own checks of its files come with it: the case installs them, with the
// snapshot of the protected settings, before it installs its record.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "selfcheck/settings_recovery/settings_steps.h"

namespace quorvil::selfcheck::settings_recovery {

inline constexpr std::string_view kRecoveredLineId = "quorvil-autosave-recovery-42";

struct SettingsCaseServices {
  // The settings without the three preferences and the time stamp, with the speech and
  // sign-in configuration; failure "settings_snapshot_invalid".
  std::function<core::Result<std::string>(const host::AppHandle& app)> protected_settings_snapshot;
  SettingsCaseChecks checks;
};

// Kept for the rest of the process; a later call replaces them.
void install_settings_case_services(SettingsCaseServices services);
std::optional<SettingsCaseServices> settings_case_services();

// Code: the snapshot's failure ("settings_snapshot_invalid", also without a snapshot to take).
core::Task<core::Result<SettingsCaseObservation>> observe_settings_case(host::AppHandle app,
                                                                        const SettingsCaseServices& services);

}  // namespace quorvil::selfcheck::settings_recovery
