// The JSON forms of the settings record: the full form (file in developer mode, command
// answers, the "settings-changed" payload), the release form of the file, and the parts
// that commands take as arguments. Readers answer the reader's message on failure
// ("missing field `captureSource`", "unknown variant `x`, expected one of ...").
#pragma once

#include "core/json.h"
#include "settings/settings_types.h"

namespace quorvil::settings {

core::Json to_json(const AuthRuntimeConfig& config);
core::Json to_json(const AsrTranscriptionSettings& settings);
core::Json to_json(const MeetingDetectionPreferences& preferences);
// The nine keys of the record in declaration order.
core::Json to_json(const Settings& settings);
// The seven keys of the release form, always all of them.
core::Json to_release_json(const Settings& settings);

// An object with both keys, or a two-element array in that order.
core::Result<AuthRuntimeConfig> auth_runtime_config_from_json(const core::Json& value);
// An object, or an array of the ten values in declaration order (the last two optional).
core::Result<AsrTranscriptionSettings> asr_settings_from_json(const core::Json& value);
core::Result<MeetingDetectionPreferences> meeting_detection_from_json(const core::Json& value);
core::Result<Settings> settings_from_json(const core::Json& value);
// Lays the release form over `settings`; on failure `settings` is left as it was.
core::Status apply_release_json(const core::Json& value, Settings& settings);

}  // namespace quorvil::settings
