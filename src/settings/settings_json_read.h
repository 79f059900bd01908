// The settings records as command arguments: the command bridge's argument reader reads
// them through these, with the same rules and messages as the settings file.
#pragma once

#include "core/json_read.h"
#include "settings/settings_json.h"

namespace quorvil::core {

template <>
struct JsonRead<settings::AuthRuntimeConfig> {
  static Result<settings::AuthRuntimeConfig> read(const Json& value) { return settings::auth_runtime_config_from_json(value); }
};

template <>
struct JsonRead<settings::AsrTranscriptionSettings> {
  static Result<settings::AsrTranscriptionSettings> read(const Json& value) { return settings::asr_settings_from_json(value); }
};

template <>
struct JsonRead<settings::MeetingDetectionPreferences> {
  static Result<settings::MeetingDetectionPreferences> read(const Json& value) {
    return settings::meeting_detection_from_json(value);
  }
};

}  // namespace quorvil::core
