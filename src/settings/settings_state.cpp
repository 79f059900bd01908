/*
 * Guards the shared settings record and carries changes to it from memory to file to web views.
 * Readers get copies taken under the lock, while update_settings saves a changed copy before
 * making it current and announces it after the lock is released.
 */
#include "settings/settings_state.h"

#include "settings/settings_file.h"
#include "settings/settings_json.h"

namespace quorvil::settings {

// An empty `save` is replaced here, so save_locked has a function to call.
SettingsState::SettingsState(Settings settings, SettingsSaver save)
    : m_settings(std::move(settings)), m_save(save ? std::move(save) : SettingsSaver(save_settings)) {}

Settings current_settings(SettingsState& state) {
  std::lock_guard lock(state.mutex());
  return state.locked_settings();
}

core::Status emit_settings_changed(const host::AppHandle& app, const Settings& settings) {
  if (!app.shell) return core::fail("no shell to deliver settings-changed");
  return app.shell->emit_all("settings-changed", to_json(settings));
}

core::Status update_settings(const host::AppHandle& app, SettingsState& state, const std::function<void(Settings&)>& change) {
  Settings announced;
  {
    std::lock_guard lock(state.mutex());
    Settings next = state.locked_settings();
    // `change` runs with the lock held, so it must not call current_settings or lock the state
    // itself; that would deadlock.
    change(next);
    next.updated_at = settings_timestamp_now();
    // Returning here leaves the current record untouched, because only `next` was changed.
    QV_TRY(state.save_locked(next));
    state.locked_settings() = next;
    announced = std::move(next);
  }
  (void)emit_settings_changed(app, announced);
  return core::ok();
}

AsrTranscriptionSettings effective_asr_settings(const host::AppHandle& app) {
  // With no settings held the program's own capture records, as the built-in settings say.
  AsrTranscriptionSettings fallback;
  fallback.use_custom_audio_capture = true;
  if (!app.states) return fallback;
  // The runtime record wins whenever it is registered, even if the settings record has changed
  // since.
  if (auto config = app.states->try_state<ConfigWrapper>()) return config->copy().asr_transcription;
  if (auto state = app.states->try_state<SettingsState>()) {
    std::lock_guard lock(state->mutex());
    return state->locked_settings().asr_transcription.value_or(fallback);
  }
  return fallback;
}

bool live_transcription_on_own_capture(const host::AppHandle& app) {
  const auto asr = effective_asr_settings(app);
  return asr.use_custom_audio_capture && asr.cloud_stt_mode != CloudSttMode::Batch;
}

}  // namespace quorvil::settings
