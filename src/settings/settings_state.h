// The settings at run time: one record in SettingsState behind its lock, the routing values
// in AuthConfigState, the runtime configuration record in ConfigWrapper, and the one road
// every change takes (update_settings: copy, change, stamp, save, replace, announce).
#pragma once

#include <functional>
#include <mutex>
#include <utility>

#include "core/error.h"
#include "host/app_handle.h"
#include "settings/settings_types.h"

namespace quorvil::settings {

using SettingsSaver = std::function<core::Status(const Settings&)>;

// Lock order: ConfigWrapper, then SettingsState, then AuthConfigState.
class SettingsState {
 public:
  // `save` writes the file (save_settings unless a test gives another).
  explicit SettingsState(Settings settings, SettingsSaver save = {});

  std::mutex& mutex() { return m_mutex; }
  // Only with mutex() held.
  Settings& locked_settings() { return m_settings; }
  core::Status save_locked(const Settings& settings) const { return m_save(settings); }

 private:
  std::mutex m_mutex;
  Settings m_settings;
  SettingsSaver m_save;
};

class AuthConfigState {
 public:
  explicit AuthConfigState(AuthRuntimeConfig config) : m_config(config) {}
  AuthRuntimeConfig get() const {
    std::lock_guard lock(m_mutex);
    return m_config;
  }
  void set(AuthRuntimeConfig config) {
    std::lock_guard lock(m_mutex);
    m_config = config;
  }

 private:
  mutable std::mutex m_mutex;
  AuthRuntimeConfig m_config;
};

// The runtime configuration record the commands read.
struct RuntimeConfig {
  std::string language;
  AsrTranscriptionSettings asr_transcription;
  bool override_global_config = true;
};

class ConfigWrapper {
 public:
  explicit ConfigWrapper(RuntimeConfig config) : m_config(std::move(config)) {}
  std::mutex& mutex() { return m_mutex; }
  // Only with mutex() held.
  RuntimeConfig& locked_config() { return m_config; }
  RuntimeConfig copy() {
    std::lock_guard lock(m_mutex);
    return m_config;
  }

 private:
  std::mutex m_mutex;
  RuntimeConfig m_config;
};

// A copy of the record taken under the lock.
Settings current_settings(SettingsState& state);

// The effective speech settings: the runtime configuration record's, else the settings
// record's, else the defaults.
AsrTranscriptionSettings effective_asr_settings(const host::AppHandle& app);

// Live lines come from the program's own capture with realtime transcription.
bool live_transcription_on_own_capture(const host::AppHandle& app);

// Sends "settings-changed" with the record's wire form to every web view.
core::Status emit_settings_changed(const host::AppHandle& app, const Settings& settings);

// Changes a copy, stamps updatedAt, saves it and only then makes it current and announces
// it. A failed save answers its error; the record stays as it was and nothing is sent.
core::Status update_settings(const host::AppHandle& app, SettingsState& state, const std::function<void(Settings&)>& change);

}  // namespace quorvil::settings
