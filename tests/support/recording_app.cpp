#include "support/recording_app.h"

#include <fstream>

#include "account/auth_state.h"
#include "core/net/http_client.h"
#include "desktop/incognito.h"
#include "desktop/ui_state.h"
#include "host/recording_generation.h"
#include "host/transition_lock.h"
#include "live_transcription/capture_registry.h"
#include "live_transcription/transcript_autosave_state.h"
#include "batch_transcription/batch_transcription.h"
#include "capture/capture_limits.h"
#include "recording/capture_services_state.h"

namespace quorvil::recording {

namespace fake = platform::audio::fake;

std::shared_ptr<fake::FakeAudioBackend> make_test_audio() {
  auto audio = std::make_shared<fake::FakeAudioBackend>();
  fake::FakeDevice mic;
  mic.name = "Test Microphone";
  mic.format = {16000, 1, platform::audio::SampleFormat::F32};
  mic.block_frames = 160;
  mic.signal = fake::FakeSignal::sine(300, 0.3f);
  audio->microphone().set_device(mic);
  fake::FakeDevice out;
  out.id = 2;
  out.name = "Test Monitor";
  out.format = {48000, 2, platform::audio::SampleFormat::F32};
  out.signal = fake::FakeSignal::sine(700, 0.2f);
  audio->system_output().set_device(out);
  return audio;
}

void manage_recording_states(host::StateRegistry& states, std::shared_ptr<sessions::SessionManager> manager,
                             const RecordingFakes& fakes) {
  states.manage(std::make_shared<sessions::SessionManagerState>(sessions::SessionManagerState{std::move(manager)}));
  states.manage(std::make_shared<capture::AudioPipelineState>());
  states.manage(std::make_shared<live_transcription::TranscriptAutosaveState>());
  states.manage(std::make_shared<live_transcription::CaptureTranscriptRegistry>());
  states.manage<platform::power::PowerAssertion>(fakes.power);
  // A desktop test's host keeps the window states already.
  (void)states.try_manage(std::make_shared<desktop::UiStateWrapper>());
  (void)states.try_manage(std::make_shared<desktop::IncognitoState>());
  auto client = core::net::HttpClient::build();
  // A desktop test's host has its own sign-in state already: it gets the test's token.
  auto registered = states.try_manage(std::make_shared<account::AuthState>(
      std::make_shared<account::TokenStore>(fakes.secrets), client ? *client : nullptr));
  if (auto token = account::TokenStore(fakes.secrets).load(); !registered && token && *token) {
    EXPECT_TRUE(states.state<account::AuthState>().token_store->save(**token));
  }
  auto services = std::make_shared<CaptureServicesState>();
  services->services.audio = fakes.audio;
  services->services.limits.task_join = std::chrono::seconds(3);
  services->services.limits.abort_grace = std::chrono::milliseconds(500);
  // The fake realtime service answers a commit at once: the stop waits a second for the last
  // lines instead of the product's five, which outlasted the join above and had every stop
  // aborted at it.
  services->live_timing.drain_window = std::chrono::seconds(1);
  states.manage(services);
}

settings::RuntimeConfig realtime_recording_config() {
  settings::RuntimeConfig runtime;
  runtime.language = "en";
  runtime.asr_transcription.use_custom_audio_capture = true;
  runtime.asr_transcription.cloud_stt_mode = settings::CloudSttMode::Realtime;
  return runtime;
}

core::Result<testing::PeerProcess> start_realtime_peer(const std::filesystem::path& folder) {
  const core::Json frames = core::Json::array(
      {core::Json{{"message_type", "partial_transcript"}, {"text", "hello"}},
       core::Json{{"message_type", "committed_transcript_with_timestamps"},
                  {"text", "hello world"},
                  {"words", core::Json::array({core::Json{{"text", "hello"}, {"start", 0.1}, {"end", 0.3}},
                                               core::Json{{"text", "world"}, {"start", 0.4}, {"end", 0.7}}})}}});
  // The recording's only commit is its last (it is shorter than a segment): the service says
  // what it has and closes, which ends the stop's wait for the last lines.
  const core::Json script = {{"after_audio", core::Json::array({core::Json{{"bytes", 16000}, {"frames", frames}}})},
                             {"close_after_commit", true}};
  std::ofstream(folder / "script.json") << script.dump();
  return testing::PeerProcess::start("realtime_stt_peer.py", {"--script", (folder / "script.json").string()});
}

void start_realtime_speech(host::StateRegistry& states, const std::filesystem::path& folder,
                           std::optional<testing::PeerProcess>& realtime, settings::ApiKeysConfig keys) {
  auto& config = states.state<settings::ConfigWrapper>();
  {
    std::lock_guard lock(config.mutex());
    config.locked_config() = realtime_recording_config();
  }
  auto peer = start_realtime_peer(folder);
  ASSERT_TRUE(peer) << peer.error().message;
  realtime.emplace(std::move(*peer));
  keys.asr.elevenlabs.api_key = "test-key";
  keys.asr.elevenlabs.ws_url = realtime->url("/v1/speech-to-text/realtime", "ws");
  settings::install_self_check_api_keys(keys);
}

RecordingTest::RecordingTest() {
  m_env.set("QUORVIL_SESSIONS_DIR", (dir() / "sessions").string());
  storage::set_active_account_scope(7);
  m_manager = std::make_shared<sessions::SessionManager>(root());
  audio = make_test_audio();
  manage_recording_states(harness.states(), m_manager, {audio, power, secrets});
  m_config = std::make_shared<settings::ConfigWrapper>(realtime_recording_config());
  harness.states().manage(m_config);

  harness.shell().set_event_observer([this](const shell::EmittedEvent& event) {
    std::lock_guard lock(m_mutex);
    m_events.push_back(event);
    if (event.event == "session:state_changed" && event.payload.value("state", "") == "ready") {
      m_transition_held_when_ready = host::recording_transition_lock().is_held();
    }
  });
  // The UI state is announced from the shell's main thread.
  m_loop = std::thread([this] { harness.shell().run([](const shell::RunEvent&) {}); });
  keys.asr.elevenlabs.api_key = "test-key";
  // Whole-meeting transcription reaches no service unless a test starts one: it fails at
  // once (nothing listens on the discard port, and no pause between tries) and the live
  // transcript is kept.
  keys.asr.elevenlabs.batch_url = "http://127.0.0.1:9/v1/speech-to-text";
  harness.states().manage(std::make_shared<batch_transcription::BatchTranscriptionState>(batch_transcription::BatchTranscriptionState{std::chrono::milliseconds(0)}));
  set_keys(std::string(kNoRealtimeService));
}

RecordingTest::~RecordingTest() {
  stop_everything();
  // The commands' last steps still record their events and reach the main loop.
  harness.await_tasks();
  // A refresh still on its way would reach the shell after it is gone.
  testing::wait_until([] { return desktop::ui_refreshes_in_flight() == 0; });
  harness.shell().request_exit(std::nullopt);
  if (m_loop.joinable()) m_loop.join();
  settings::install_self_check_api_keys(std::nullopt);
}

void RecordingTest::use_realtime_peer() {
  auto peer = start_realtime_peer(m_scripts.path());
  ASSERT_TRUE(peer) << peer.error().message;
  realtime.emplace(std::move(*peer));
  set_keys(realtime->url("/v1/speech-to-text/realtime", "ws"), keys.asr.elevenlabs.server_base_url);
}

void RecordingTest::use_silent_realtime_peer() {
  const auto script = m_scripts.path() / "silent.json";
  std::ofstream(script) << R"({"after_audio":[]})";
  auto peer = testing::PeerProcess::start("realtime_stt_peer.py", {"--script", script.string()});
  ASSERT_TRUE(peer) << peer.error().message;
  realtime.emplace(std::move(*peer));
  set_keys(realtime->url("/v1/speech-to-text/realtime", "ws"), keys.asr.elevenlabs.server_base_url);
}

void RecordingTest::set_keys(const std::string& ws_url, const std::string& server_base) {
  keys.asr.elevenlabs.ws_url = ws_url;
  keys.asr.elevenlabs.server_base_url = server_base;
  settings::install_self_check_api_keys(keys);
  // Live transcription likewise reaches no service unless a test starts one: each try to
  // connect fails at once on the discard port, and the capture goes on without live lines
  // after its tries with no pause between them (three seconds of waiting at every start).
  // A service that listens keeps the product's pauses.
  harness.states().state<CaptureServicesState>().services.limits.connect_backoff =
      ws_url.starts_with(kNoRealtimeService) ? std::chrono::milliseconds(0) : capture::CaptureLimits{}.connect_backoff;
}

void RecordingTest::set_asr(settings::AsrTranscriptionSettings asr) {
  std::lock_guard lock(m_config->mutex());
  m_config->locked_config().asr_transcription = asr;
}

void RecordingTest::use_audio(std::shared_ptr<platform::audio::AudioBackend> backend) {
  harness.states().state<CaptureServicesState>().services.audio = std::move(backend);
}

void RecordingTest::reopen_sources_at_once() {
  harness.states().state<CaptureServicesState>().services.limits.recovery_delays = {
      std::chrono::milliseconds(20), std::chrono::milliseconds(20), std::chrono::milliseconds(20)};
}

std::vector<shell::EmittedEvent> RecordingTest::events() const {
  std::lock_guard lock(m_mutex);
  return m_events;
}

std::vector<core::Json> RecordingTest::payloads(const std::string& event) const {
  std::vector<core::Json> out;
  for (const auto& e : events()) {
    if (e.event == event) out.push_back(e.payload);
  }
  return out;
}

std::optional<bool> RecordingTest::shown_recording() const {
  auto all = payloads("state-changed");
  if (all.empty()) return std::nullopt;
  return all.back().value("is_recording", false);
}

void RecordingTest::record_realtime_and_batch() {
  use_realtime_peer();
  settings::AsrTranscriptionSettings asr;
  asr.use_custom_audio_capture = true;
  asr.cloud_stt_mode = settings::CloudSttMode::RealtimeBatch;
  set_asr(asr);
}

std::shared_ptr<capture::KeptPcm> RecordingTest::kept_buffer() {
  auto read = [](capture::AudioPipelineState* state) -> core::Task<std::shared_ptr<capture::KeptPcm>> {
    auto locked = co_await state->lock();
    co_return locked ? locked.get()->kept_pcm : nullptr;
  };
  auto& pipelines = harness.states().state<capture::AudioPipelineState>();
  return core::Runtime::global().block_on(read(&pipelines), std::chrono::seconds(60)).value_or(nullptr);
}

bool RecordingTest::pipeline_held() {
  auto& pipelines = harness.states().state<capture::AudioPipelineState>();
  auto check = [](capture::AudioPipelineState* state) -> core::Task<bool> {
    auto held = co_await state->lock();
    co_return static_cast<bool>(held);
  };
  return core::Runtime::global().block_on(check(&pipelines), std::chrono::seconds(10)).value_or(false);
}

void stop_recording_services(host::StateRegistry& states) {
  auto& pipelines = states.state<capture::AudioPipelineState>();
  auto& autosave = states.state<live_transcription::TranscriptAutosaveState>();
  auto stop = [](capture::AudioPipelineState* state, live_transcription::TranscriptAutosaveState* saver) -> core::Task<void> {
    co_await saver->stop_transcript_autosave();
    std::unique_ptr<capture::AudioPipelineHandle> handle;
    {
      auto held = co_await state->lock();
      handle = std::move(*held.handle);
    }
    if (handle) co_await capture::shutdown_audio_pipeline(*handle);
  };
  (void)core::Runtime::global().block_on(stop(&pipelines, &autosave), std::chrono::seconds(60));
}

void RecordingTest::stop_everything() { stop_recording_services(harness.states()); }

std::vector<std::string> RecordingTest::meeting_folders() const {
  std::vector<std::string> out;
  const auto folder = account_folder(7);
  if (!std::filesystem::exists(folder)) return out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_directory()) out.push_back(entry.path().filename().string());
  }
  return out;
}

}  // namespace quorvil::recording
