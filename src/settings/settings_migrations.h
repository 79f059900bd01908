// Start-up migrations of the settings: speech preferences taken once from the older [asr]
// keys of the key file, and the routing default for a settings file without one; then the
// runtime configuration record the commands read.
#pragma once

#include <filesystem>

#include "core/toml_document.h"
#include "settings/settings_state.h"

namespace quorvil::settings {

// The speech settings that the older [asr] keys of `document` describe (nullopt: no usable
// key file, use `defaults` unchanged).
AsrTranscriptionSettings asr_settings_from_key_file(const core::TomlDocument* document, const AsrTranscriptionSettings& defaults);

// Only when the settings hold no speech preferences: derive them from the key file at
// `key_file` (or take `defaults`), stamp and save. A failed save is printed with the
// "[asr_migration]" prefix and the migrated value stays in memory.
void migrate_asr_settings(SettingsState& state, const AsrTranscriptionSettings& defaults,
                          const std::filesystem::path& key_file);

// Only when the settings hold no routing: velterand_server with desktop_login_token, or in
// developer mode local_direct with config_token; stamped and saved ("[auth_migration]").
void migrate_auth_runtime_config(SettingsState& state, bool dev_mode);

RuntimeConfig build_runtime_config(SettingsState& state, bool override_global_config);

}  // namespace quorvil::settings
