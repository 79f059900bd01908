// The bodies of the settings commands the front end invokes: reading the record, changing
// its fields, the routing values, the speech preferences, developer mode and the agent
// configuration override. Each answers null (success) or the error text.
#pragma once

#include <functional>

#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "settings/settings_state.h"

namespace quorvil::settings {

inline constexpr std::string_view kMeetingUnsupported = "meeting:unsupported";
inline constexpr std::string_view kMeetingInvalidApp = "meeting:invalid_app";

// get_settings: the record's wire form.
core::Json get_settings(SettingsState& state);

// set_capture_source: "system", "microphone" or "mix" after full lower-casing; any other
// text fails with "Unknown capture source: {}" (the text as sent).
core::Status set_capture_source(const host::AppHandle& app, SettingsState& state, const std::string& source);
core::Status set_show_composer_hints(const host::AppHandle& app, SettingsState& state, bool value);
core::Status set_never_show_context_file_prompt(const host::AppHandle& app, SettingsState& state, bool value);
// Refused while a recording transition runs.
core::Task<core::Status> set_automatic_speaker_names(host::AppHandle app, std::shared_ptr<SettingsState> state, bool value);

// What set_meeting_detection_preferences needs of meeting detection: whether the system can
// tell which process uses the microphone, and the reset of pending prompts after a change.
// Meeting detection registers them as managed state.
struct MeetingDetectionHooks {
  std::function<bool()> per_process_audio_supported;
  std::function<void(const host::AppHandle&)> reset_detection_state;
};
// Without meeting detection (the settings on their own): supported, and nothing to reset.
MeetingDetectionHooks default_meeting_detection_hooks();

core::Status apply_meeting_detection_preferences(const host::AppHandle& app, SettingsState& state,
                                                 const MeetingDetectionPreferences& value,
                                                 const MeetingDetectionHooks& hooks);
// The command: apply_meeting_detection_preferences with the registered hooks, else the defaults.
core::Status set_meeting_detection_preferences(const host::AppHandle& app, SettingsState& state,
                                               const MeetingDetectionPreferences& value);

core::Json get_auth_runtime_config(AuthConfigState& auth);
// Saves first: a change the file refused is not put in effect. Then "auth:config_changed".
core::Status set_auth_runtime_config(const host::AppHandle& app, AuthConfigState& auth, SettingsState& state,
                                     const AuthRuntimeConfig& config);

bool get_dev_mode();

core::Json get_asr_transcription_settings(ConfigWrapper& config);
core::Status set_asr_transcription_settings(ConfigWrapper& config, SettingsState& state,
                                            const AsrTranscriptionSettings& settings);

bool get_override_global_opencode_config(ConfigWrapper& config);
// Writes [opencode].override_global_config into the key file (layout kept), then the flag.
core::Status set_override_global_opencode_config(ConfigWrapper& config, bool enabled);

}  // namespace quorvil::settings
