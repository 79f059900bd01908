// Saving the user's speech-to-text preferences: checked, stored in the settings file and
// the runtime configuration record, and in developer mode mirrored into the key file as
// the chosen provider's default model and endpoints.
#pragma once

#include <filesystem>

#include "core/toml_document.h"
#include "settings/settings_state.h"

namespace quorvil::settings {

inline constexpr std::string_view kDualCallSameLanguage =
    "Primary and fallback language must be different when dual-call is enabled";
inline constexpr std::string_view kProviderSyncWarning =
    "ASR preferences saved; developer provider defaults could not be synchronized";

// The body of set_asr_transcription_settings. Only a failed check or a failed save is an
// error; the key-file step is best effort and only logs a warning.
core::Status apply_asr_transcription_settings(const AsrTranscriptionSettings& settings, ConfigWrapper& config,
                                              SettingsState& state);

// Brings the document in line with `settings`: drops the speech keys the settings file now
// owns from [asr], fills the chosen provider's defaults (replacing the values present, or only
// filling those missing, as `existing` says) and the relay switch of [opencode].
void sync_provider_defaults(core::TomlDocument& document, const AsrTranscriptionSettings& settings,
                            core::TomlDocument::Existing existing);

// Reads the key file at `path`, applies sync_provider_defaults and writes it back. A file
// that cannot be read or parsed is left as it is.
core::Status synchronize_key_file(const std::filesystem::path& path, const AsrTranscriptionSettings& settings,
                                  core::TomlDocument::Existing existing);

}  // namespace quorvil::settings
