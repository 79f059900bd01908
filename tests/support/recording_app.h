// A recording application for one test: the meeting store (also the configured meetings
// folder, as in the application), the managed states a recording
// start takes, the fake audio source (unless the test brings PulseAudio), the fake realtime
// speech service behind the provider key file, a fake power service and the events the
// windows received.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

#include "capture/audio_pipeline_state.h"
#include "core/json.h"
#include "platform/audio/fake/fake_audio_backend.h"
#include "platform/power/fake_power_assertion.h"
#include "platform/secrets/fake/memory_secret_store.h"
#include "sessions/session_manager.h"
#include "settings/api_keys_config.h"
#include "settings/settings_state.h"
#include "support/command_harness.h"
#include "support/peer_process.h"
#include "support/scoped_env.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

namespace quorvil::recording {

// A microphone (300 Hz, 16 kHz mono) and a system output (700 Hz, 48 kHz stereo).
std::shared_ptr<platform::audio::fake::FakeAudioBackend> make_test_audio();

struct RecordingFakes {
  std::shared_ptr<platform::audio::AudioBackend> audio;
  std::shared_ptr<platform::power::FakePowerAssertion> power;
  std::shared_ptr<platform::MemorySecretStore> secrets;
};
// The managed states a recording start takes, over `manager`; the runtime configuration
// stays the caller's.
void manage_recording_states(host::StateRegistry& states, std::shared_ptr<sessions::SessionManager> manager,
                             const RecordingFakes& fakes);
// Realtime speech through our own capture.
settings::RuntimeConfig realtime_recording_config();
// The fake realtime service that answers "hello" then "hello world" once half a second of
// audio arrived; its script is written into `folder`.
core::Result<testing::PeerProcess> start_realtime_peer(const std::filesystem::path& folder);
// Realtime speech for a recording in `states`: the runtime configuration that uses it, the fake
// service above started into `realtime` (its script in `folder`), and `keys` with the service's
// key and address installed as the key file.
void start_realtime_speech(host::StateRegistry& states, const std::filesystem::path& folder,
                           std::optional<testing::PeerProcess>& realtime, settings::ApiKeysConfig keys);
// Stops and takes out whatever capture and autosave are left running.
void stop_recording_services(host::StateRegistry& states);

// The realtime address of a key file whose live transcription reaches no service.
inline constexpr std::string_view kNoRealtimeService = "ws://127.0.0.1:9/v1/speech-to-text/realtime";

class RecordingTest : public sessions::StoreTest {
 protected:
  RecordingTest();
  ~RecordingTest() override;

  // Starts the fake realtime service that answers "hello world" once half a second of audio
  // arrived, and points the key file at it.
  void use_realtime_peer();
  // That service for the live lines, through our own capture, with the whole audio kept for
  // the whole-meeting transcription.
  void record_realtime_and_batch();
  // The same service hearing the audio and never answering: nothing is said.
  void use_silent_realtime_peer();
  // The key file's realtime address and server address.
  void set_keys(const std::string& ws_url, const std::string& server_base = "http://127.0.0.1:9");
  void set_asr(settings::AsrTranscriptionSettings asr);
  // Replaces the fake audio source (e.g. with PulseAudio).
  void use_audio(std::shared_ptr<platform::audio::AudioBackend> audio);
  // The next capture reopens a lost source without the product's pauses between its tries,
  // for a test that has every try fail.
  void reopen_sources_at_once();

  std::vector<shell::EmittedEvent> events() const;
  std::vector<core::Json> payloads(const std::string& event) const;
  bool saw(const std::string& event) const { return !payloads(event).empty(); }
  // Whether a recording transition held its lock when the meeting was announced ready, if it was.
  std::optional<bool> transition_held_when_ready() const {
    std::lock_guard lock(m_mutex);
    return m_transition_held_when_ready;
  }
  // The flag of the last "state-changed", if one came.
  std::optional<bool> shown_recording() const;

  sessions::SessionManager& manager() { return *m_manager; }
  bool pipeline_held();
  // The running capture's kept audio buffer, which outlives the capture; null when none runs.
  std::shared_ptr<capture::KeptPcm> kept_buffer();
  // Stops and takes out whatever capture and autosave the test left running.
  void stop_everything();
  std::vector<std::string> meeting_folders() const;

  testing::CommandHarness harness;
  std::shared_ptr<platform::audio::fake::FakeAudioBackend> audio;
  std::shared_ptr<platform::power::FakePowerAssertion> power = std::make_shared<platform::power::FakePowerAssertion>();
  std::shared_ptr<platform::MemorySecretStore> secrets = std::make_shared<platform::MemorySecretStore>();
  std::optional<testing::PeerProcess> realtime;
  settings::ApiKeysConfig keys = settings::default_app_config();

 private:
  testing::ScopedEnv m_env;
  testing::TempDir m_scripts;
  std::shared_ptr<sessions::SessionManager> m_manager;
  std::shared_ptr<settings::ConfigWrapper> m_config;
  mutable std::mutex m_mutex;
  std::vector<shell::EmittedEvent> m_events;
  std::optional<bool> m_transition_held_when_ready;
  std::thread m_loop;
};

}  // namespace quorvil::recording
