/*
 * Turns each front-end command into a change of the settings record, the routing state or the key
 * file. Plain field changes hand a small lambda to update_settings, while those that must not
 * overlap a recording transition first try the transition lock and fail at once if it is taken.
 * The routing command saves by hand under the settings mutex, because the record and the routing
 * state have to change together. Where a command writes a file here, the value in memory changes
 * only after the write has succeeded.
 */
#include "settings/settings_commands.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "detection/meeting_apps.h"
#include "host/transition_lock.h"
#include "settings/api_keys_config.h"
#include "settings/api_keys_file.h"
#include "settings/asr_settings_writeback.h"
#include "settings/settings_json.h"

namespace quorvil::settings {

core::Json get_settings(SettingsState& state) { return to_json(current_settings(state)); }

core::Status set_capture_source(const host::AppHandle& app, SettingsState& state, const std::string& source) {
  // Full Unicode lower-casing maps no character outside ASCII onto the letters of these
  // three names (only the Kelvin sign and the dotted capital I lower to ASCII letters, "k"
  // and "i" plus a combining dot), so ASCII lower-casing accepts exactly the same texts.
  auto capture = from_string<CaptureSource>(core::to_lower_ascii(source));
  if (!capture) return core::fail(fmt::format("Unknown capture source: {}", source));
  return update_settings(app, state, [&](Settings& s) { s.capture_source = *capture; });
}

core::Status set_show_composer_hints(const host::AppHandle& app, SettingsState& state, bool value) {
  return update_settings(app, state, [&](Settings& s) { s.show_composer_hints = value; });
}

core::Status set_never_show_context_file_prompt(const host::AppHandle& app, SettingsState& state, bool value) {
  return update_settings(app, state, [&](Settings& s) { s.never_show_context_file_prompt = value; });
}

core::Task<core::Status> set_automatic_speaker_names(host::AppHandle app, std::shared_ptr<SettingsState> state, bool value) {
  // The guard lives until the coroutine ends, so no other holder of this lock can start between
  // the check and the update. A busy lock gives an error straight away; the change is not queued.
  auto guard = host::recording_transition_lock().try_acquire();
  if (!guard) co_return core::fail(std::string(host::kTransitionInProgress));
  co_return update_settings(app, *state, [&](Settings& s) { s.automatic_speaker_names = value; });
}

MeetingDetectionHooks default_meeting_detection_hooks() {
  return MeetingDetectionHooks{[] { return true; }, [](const host::AppHandle&) {}};
}

core::Status set_meeting_detection_preferences(const host::AppHandle& app, SettingsState& state,
                                               const MeetingDetectionPreferences& value) {
  // Either a null `states` or hooks that were not registered leaves `hooks` empty and selects the
  // defaults.
  auto hooks = app.states ? app.states->try_state<MeetingDetectionHooks>() : nullptr;
  return apply_meeting_detection_preferences(app, state, value, hooks ? *hooks : default_meeting_detection_hooks());
}

core::Status apply_meeting_detection_preferences(const host::AppHandle& app, SettingsState& state,
                                                 const MeetingDetectionPreferences& value,
                                                 const MeetingDetectionHooks& hooks) {
  // Each refusal below comes before update_settings, so a rejected value changes nothing.
  auto guard = host::recording_transition_lock().try_acquire();
  if (!guard) return core::fail(std::string(host::kTransitionInProgress));
  // Asked only when detection is being turned on, so that it can still be turned off where the
  // system does not support it. An unset hook counts as supported.
  if (value.enabled && hooks.per_process_audio_supported && !hooks.per_process_audio_supported()) {
    return core::fail(std::string(kMeetingUnsupported));
  }
  // One unaccepted id refuses the whole value, including the ids before it.
  for (const auto& id : value.disabled_apps) {
    if (!detection::is_accepted_meeting_app_id(id)) return core::fail(std::string(kMeetingInvalidApp));
  }
  QV_TRY(update_settings(app, state, [&](Settings& s) { s.meeting_detection = value; }));
  // Reached only after the update went through; when it fails, QV_TRY has returned and the
  // detection state stays as it was.
  if (hooks.reset_detection_state) hooks.reset_detection_state(app);
  return core::ok();
}

core::Json get_auth_runtime_config(AuthConfigState& auth) { return to_json(auth.get()); }

core::Status set_auth_runtime_config(const host::AppHandle& app, AuthConfigState& auth, SettingsState& state,
                                     const AuthRuntimeConfig& config) {
  {
    std::lock_guard lock(state.mutex());
    // The change is made on a copy, so a failed save leaves the record in memory as it was. QV_TRY
    // then returns from inside the block, which releases the mutex and skips both the assignment
    // and `auth.set`.
    Settings next = state.locked_settings();
    next.auth_runtime_config = config;
    next.updated_at = settings_timestamp_now();
    QV_TRY(state.save_locked(next));
    state.locked_settings() = std::move(next);
    // Set while the settings lock is held, so that two changes in a row leave the file and
    // the routing in use agreeing.
    auth.set(config);
  }
  // Sent after the block has released the settings mutex, so that a listener can read the
  // settings. The change is already saved by now, which is why the result of sending is dropped.
  if (app.shell) (void)app.shell->emit_all("auth:config_changed", to_json(config));
  return core::ok();
}

bool get_dev_mode() { return dev_mode_enabled(); }

core::Json get_asr_transcription_settings(ConfigWrapper& config) { return to_json(config.copy().asr_transcription); }

core::Status set_asr_transcription_settings(ConfigWrapper& config, SettingsState& state,
                                            const AsrTranscriptionSettings& settings) {
  return apply_asr_transcription_settings(settings, config, state);
}

bool get_override_global_opencode_config(ConfigWrapper& config) { return config.copy().override_global_config; }

core::Status set_override_global_opencode_config(ConfigWrapper& config, bool enabled) {
  auto path = api_keys_toml_path();
  auto read = QV_TRY(read_api_keys_document(path));
  // An empty `read` starts a new document; a read error has already returned above, so such a file
  // is not overwritten.
  core::TomlDocument document = read ? std::move(*read) : core::TomlDocument::empty();
  // A plain value such as `opencode = 1` cannot hold keys. Refusing it here leaves the file as the
  // user wrote it.
  if (document.has({"opencode"}) && !document.is_table({"opencode"})) {
    return core::fail("api_keys.toml [opencode] section must be a table");
  }
  ensure_opencode_table(document);
  document.set_bool({"opencode"}, "override_global_config", enabled);
  QV_TRY(write_api_keys_toml(path, document.text()));
  // File first, flag second: a failed write has returned by now, and the flag in use still has its
  // old value.
  std::lock_guard lock(config.mutex());
  config.locked_config().override_global_config = enabled;
  return core::ok();
}

}  // namespace quorvil::settings
