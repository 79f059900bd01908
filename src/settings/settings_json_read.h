// The settings records as command arguments: the command bridge's argument reader reads
// them through these, with the same rules and messages as the settings file.
#pragma once

#include "core/json_read.h"
#include "settings/settings_json.h"

namespace quorvil::core {

template <>
struct JsonRead<app::AuthRuntimeConfig> {
  static Result<app::AuthRuntimeConfig> read(const Json& value) { return app::auth_runtime_config_from_json(value); }
};

template <>
struct JsonRead<app::AsrTranscriptionSettings> {
  static Result<app::AsrTranscriptionSettings> read(const Json& value) { return app::asr_settings_from_json(value); }
};

template <>
struct JsonRead<app::MeetingDetectionPreferences> {
  static Result<app::MeetingDetectionPreferences> read(const Json& value) {
    return app::meeting_detection_from_json(value);
  }
};

}  // namespace quorvil::core
