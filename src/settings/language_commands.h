// The interface language: read from the running configuration, changed everywhere at once
// (running configuration, settings file, the account's unedited summary starter), then
// announced to every web view as "language-changed".
#pragma once

#include <string>

#include "core/error.h"
#include "host/app_handle.h"
#include "settings/settings_state.h"

namespace quorvil::settings {

inline constexpr std::string_view kLanguageChangedEvent = "language-changed";

// A copy of ConfigWrapper's language, taken under its lock.
std::string current_language(ConfigWrapper& config);

// The language is taken as received (not trimmed, not checked against the table). A failed
// settings save answers its error and nothing further happens; the running configuration
// and the live settings keep the new language all the same.
core::Status set_language(const host::AppHandle& app, ConfigWrapper& config, SettingsState& settings,
                          const std::string& language);

}  // namespace quorvil::settings
