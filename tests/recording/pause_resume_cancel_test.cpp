// Pause, resume and cancel of a recording through the dispatcher, over the fake audio source
// and the fake realtime speech service.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <numbers>

#include "host/recording_generation.h"
#include "host/transition_lock.h"
#include "recording/cancel_recording.h"
#include "recording/capture_failure_diagnostics.h"
#include "settings/settings_file.h"
#include "storage/session_record.h"
#include "support/recording_app.h"

namespace quorvil::recording {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Held {
  const capture::AudioPipelineHandle* handle = nullptr;
  std::size_t kept = 0;
  bool paused = false;
};

class PauseResumeCancelTest : public RecordingTest {
 protected:
  std::string start(bool keep_audio = false) {
    use_realtime_peer();
    if (keep_audio) {
      // The whole meeting's audio is kept only when batch transcription follows.
      settings::AsrTranscriptionSettings asr;
      asr.use_custom_audio_capture = true;
      asr.cloud_stt_mode = settings::CloudSttMode::RealtimeBatch;
      set_asr(asr);
    }
    auto answer = harness.call("start_recording", {{"sessionName", "Standup"}});
    EXPECT_TRUE(answer && answer->ok && answer->value["success"] == true) << (answer ? answer->value.dump() : "");
    return answer ? answer->value["data"]["id"].get<std::string>() : std::string();
  }
  core::Json call(const std::string& command, core::Json args = core::Json::object()) {
    auto answer = harness.call(command, args);
    EXPECT_TRUE(answer && answer->ok) << (answer ? answer->error_text() : answer.error().message);
    return answer ? answer->value : core::Json();
  }
  Held held() {
    auto& pipelines = harness.states().state<capture::AudioPipelineState>();
    auto read = [](capture::AudioPipelineState* state) -> core::Task<Held> {
      auto locked = co_await state->lock();
      Held out;
      if (!locked) co_return out;
      out.handle = locked.get();
      out.paused = locked.get()->paused->load();
      out.kept = locked.get()->kept_pcm->size();
      co_return out;
    };
    return core::Runtime::global().block_on(read(&pipelines), 10s).value_or(Held{});
  }
  std::vector<std::int16_t> kept_samples() {
    auto& pipelines = harness.states().state<capture::AudioPipelineState>();
    auto read = [](capture::AudioPipelineState* state) -> core::Task<std::vector<std::int16_t>> {
      auto locked = co_await state->lock();
      std::vector<std::int16_t> out;
      if (!locked) co_return out;
      const auto bytes = locked.get()->kept_pcm->read_all().value();
      for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        out.push_back(static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8)));
      }
      co_return out;
    };
    return core::Runtime::global().block_on(read(&pipelines), 10s).value_or(std::vector<std::int16_t>{});
  }
  void TearDown() override { stop_everything(); }
};

// Where a steady sine of `hz` (at 16 kHz) breaks off: every sample of a pure sine follows
// from the two before it, so a dropped, doubled or silent stretch shows as a run of samples
// that do not. Runs closer than the filter's settling time count once.
struct SineBreaks {
  std::size_t splices = 0;
  std::size_t longest_silence = 0;
};
SineBreaks sine_breaks(const std::vector<std::int16_t>& pcm, std::size_t from, double hz) {
  const double k = 2.0 * std::cos(2.0 * std::numbers::pi * hz / 16000.0);
  SineBreaks out;
  std::optional<std::size_t> last_break;
  std::size_t silence = 0;
  for (std::size_t n = from + 1; n + 1 < pcm.size(); ++n) {
    const double residual = pcm[n + 1] - k * pcm[n] + pcm[n - 1];
    if (std::abs(residual) > 40.0) {
      if (!last_break || n - *last_break > 800) ++out.splices;
      last_break = n;
    }
    silence = std::abs(pcm[n]) < 200 ? silence + 1 : 0;
    out.longest_silence = std::max(out.longest_silence, silence);
  }
  return out;
}

TEST_F(PauseResumeCancelTest, PauseThenResumeContinuesTheSamePipeline) {
  const auto id = start(true);
  ASSERT_FALSE(id.empty());
  const auto started_at = storage::load_session_metadata(root(), id)->meeting->started_at;
  ASSERT_TRUE(testing::wait_until([&] { return held().kept > 16000; }, 20s));
  const auto before = held();
  const auto generation = host::current_recording_generation();

  auto paused = call("pause_recording");
  ASSERT_EQ(paused["success"], true) << paused.dump();
  EXPECT_EQ(paused["data"]["state"], "paused");
  EXPECT_EQ(storage::load_session_metadata(root(), id)->state, storage::SessionState::Paused);
  EXPECT_TRUE(testing::wait_until([&] { return shown_recording() == false; }));
  // Nothing is kept while paused, though the devices go on delivering.
  const auto at_pause = held();
  EXPECT_TRUE(at_pause.paused);
  const auto frames = audio->microphone().frames_delivered();
  ASSERT_TRUE(testing::wait_until([&] { return audio->microphone().frames_delivered() > frames + 16000; }));
  const auto during = held().kept;
  EXPECT_LE(during, at_pause.kept + 8000);  // at most what was in flight at the pause
  EXPECT_TRUE(testing::wait_until([&] { return held().kept == during; }));

  auto resumed = call("resume_recording");
  ASSERT_EQ(resumed["success"], true) << resumed.dump();
  EXPECT_EQ(resumed["data"]["state"], "recording");
  const auto after = held();
  EXPECT_EQ(after.handle, before.handle);
  EXPECT_FALSE(after.paused);
  EXPECT_EQ(host::current_recording_generation(), generation);
  EXPECT_EQ(storage::load_session_metadata(root(), id)->meeting->started_at, started_at);
  ASSERT_TRUE(testing::wait_until([&] { return held().kept > during + 8000; }, 20s));
  EXPECT_TRUE(testing::wait_until([&] { return shown_recording() == true; }));
}

TEST_F(PauseResumeCancelTest, TheKeptAudioJoinsAcrossThePauseWithoutGapOrRepeat) {
  // The microphone alone, at 290 Hz: a block of 160 frames is 2.9 periods, so a lost or
  // doubled block shifts the phase and shows.
  auto settings = settings::default_settings();
  settings.capture_source = settings::CaptureSource::Microphone;
  harness.states().manage(std::make_shared<settings::SettingsState>(settings, [](const settings::Settings&) { return core::ok(); }));
  platform::audio::fake::FakeDevice mic;
  mic.name = "Test Microphone";
  mic.format = {16000, 1, platform::audio::SampleFormat::F32};
  mic.block_frames = 160;
  mic.signal = platform::audio::fake::FakeSignal::sine(290, 0.3f);
  audio->microphone().set_device(mic);

  ASSERT_FALSE(start(true).empty());
  ASSERT_TRUE(testing::wait_until([&] { return held().kept > 32000; }, 20s));
  ASSERT_EQ(call("pause_recording")["success"], true);
  const auto at_pause = held().kept / 2;
  const auto frames = audio->microphone().frames_delivered();
  ASSERT_TRUE(testing::wait_until([&] { return audio->microphone().frames_delivered() > frames + 8000; }));
  ASSERT_EQ(call("resume_recording")["success"], true);
  ASSERT_TRUE(testing::wait_until([&] { return held().kept / 2 > at_pause + 16000; }, 20s));

  // After the filter has settled: nothing breaks the sine before the pause, at most the
  // join at the pause after it (a whole number of periods may be left out), and nothing
  // silent anywhere.
  const auto pcm = kept_samples();
  const auto before = sine_breaks(std::vector<std::int16_t>(pcm.begin(), pcm.begin() + at_pause - 2000), 4000, 290);
  EXPECT_EQ(before.splices, 0u);
  const auto whole = sine_breaks(pcm, 4000, 290);
  EXPECT_LE(whole.splices, 1u);
  EXPECT_LT(whole.longest_silence, 4u);
}

// The microphone plays 2 s of silence, then a steady tone; the kept audio is the tone from
// its onset on. The sources wake the processing loop only once per 200 ms of audio, so at a
// pause request up to that much of it still waits in the queue: each pause keeps all that was
// delivered before the request and nothing the device delivered after the pause answered.
TEST_F(PauseResumeCancelTest, EachPauseKeepsAllTheAudioDeliveredBeforeItsRequest) {
  constexpr std::uint64_t kSilence = 32000;
  constexpr std::uint32_t kBlock = 160;
  auto settings = settings::default_settings();
  settings.capture_source = settings::CaptureSource::Microphone;
  harness.states().manage(std::make_shared<settings::SettingsState>(settings, [](const settings::Settings&) { return core::ok(); }));
  std::vector<float> signal(kSilence + 16000 * 120, 0.0f);
  for (std::size_t n = kSilence; n < signal.size(); ++n) {
    signal[n] = 0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 290.0 * static_cast<double>(n) / 16000.0));
  }
  platform::audio::fake::FakeDevice mic;
  mic.name = "Test Microphone";
  mic.format = {16000, 1, platform::audio::SampleFormat::F32};
  mic.block_frames = kBlock;
  mic.signal = platform::audio::fake::FakeSignal::samples(std::move(signal));
  audio->microphone().set_device(mic);
  auto& device = audio->microphone();

  ASSERT_FALSE(start(true).empty());
  // The tone kept from its onset: what the pauses must account for.
  auto kept_tone = [&] {
    const auto pcm = kept_samples();
    auto onset = std::find_if(pcm.begin(), pcm.end(), [](std::int16_t x) { return std::abs(x) > 1000; });
    return static_cast<std::uint64_t>(pcm.end() - onset);
  };
  ASSERT_TRUE(testing::wait_until([&] { return kept_tone() > 16000; }, 60s));

  std::uint64_t at_least = 0;  // delivered before a request, after the capture went on
  std::uint64_t at_most = 0;   // delivered before a pause answered, after a resume was asked
  std::uint64_t from_least = kSilence, from_most = kSilence;
  for (int round = 0; round < 3; ++round) {
    const auto requested = device.frames_delivered();
    ASSERT_EQ(call("pause_recording")["success"], true);
    const auto answered = device.frames_delivered();
    at_least += requested - from_least;
    at_most += answered - from_most;
    // The device goes on; what the pause kept stays as it is.
    ASSERT_TRUE(testing::wait_until([&] { return device.frames_delivered() > answered + 8000; }));
    const auto tone = kept_tone();
    EXPECT_GE(tone + 16, at_least) << "round " << round;
    EXPECT_LE(tone, at_most + 16) << "round " << round;
    if (round == 2) break;
    from_most = device.frames_delivered();
    ASSERT_EQ(call("resume_recording")["success"], true);
    // The first block delivered after the answer may hold audio captured before the request
    // (a resume answered within a block's time), which the resume rightly leaves out.
    from_least = device.frames_delivered() + kBlock;
    ASSERT_TRUE(testing::wait_until([&] { return device.frames_delivered() > from_least + 8000; }));
  }
}

TEST_F(PauseResumeCancelTest, AResumeOfAStoppedCaptureIsRefusedAndStaysPaused) {
  const auto id = start();
  ASSERT_FALSE(id.empty());
  // The switch off ends the capture's generation; the paused pipeline stays in its slot.
  auto off = harness.call("set_recording", {{"isRecording", false}});
  ASSERT_TRUE(off && off->ok);
  ASSERT_EQ(call("pause_recording")["success"], true);
  const auto generation = host::current_recording_generation();
  const auto kept = held().handle;
  auto resumed = call("resume_recording");
  EXPECT_EQ(resumed, core::Json({{"success", false}, {"error", "Failed to resume recording: Pipeline not running"}}));
  const auto errors = payloads("error");
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back()["message"], "Failed to resume recording: Pipeline not running");
  EXPECT_EQ(errors.back()["code"], "ERROR");
  EXPECT_EQ(held().handle, kept);
  EXPECT_EQ(host::current_recording_generation(), generation);
  EXPECT_EQ(core::Runtime::global().block_on(manager().current_session_state(), 10s).value(),
            storage::SessionState::Paused);
}

TEST_F(PauseResumeCancelTest, CancelDiscardsOnlyThePausedMeeting) {
  const auto id = start();
  ASSERT_FALSE(id.empty());
  const auto changed = std::string(kPausedRecordingChanged);
  // Recording, not paused: refused, capture goes on.
  EXPECT_EQ(call("cancel_recording", {{"sessionId", id}}), core::Json({{"success", false}, {"error", changed}}));
  EXPECT_TRUE(pipeline_held());
  EXPECT_FALSE(held().paused);
  ASSERT_EQ(call("pause_recording")["success"], true);
  // Another meeting's id: refused.
  EXPECT_EQ(call("cancel_recording", {{"sessionId", "2020-01-01_000000_other"}}),
            core::Json({{"success", false}, {"error", changed}}));
  {
    auto busy = host::recording_transition_lock().try_acquire();
    EXPECT_EQ(call("cancel_recording", {{"sessionId", id}}),
              core::Json({{"success", false}, {"error", std::string(host::kTransitionInProgress)}}));
  }
  EXPECT_TRUE(fs::exists(account_folder(7) / id));

  auto answer = call("cancel_recording", {{"sessionId", id}});
  EXPECT_EQ(answer.dump(), R"({"success":true,"data":null})");
  EXPECT_FALSE(fs::exists(account_folder(7) / id));
  EXPECT_FALSE(pipeline_held());
  const auto discarded = payloads("session:discarded");
  ASSERT_EQ(discarded.size(), 1u);
  EXPECT_EQ(discarded[0], core::Json({{"sessionId", id}}));
  EXPECT_FALSE(core::Runtime::global().block_on(manager().current_session_id(), 10s).value().has_value());
}

TEST_F(PauseResumeCancelTest, AnAutosaveThatOutlastsItsTwoSecondsFailsTheCancelOnce) {
  const auto id = start();
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(call("pause_recording")["success"], true);
  // An autosave whose first look does not come back before the test ends, whatever aborts
  // it. It looks every tenth of a second, not once in the product's period, and its later
  // looks come back at once, so that the abort lands at the wait after them. The cancel
  // waits a fifth of a second for it instead of its two.
  auto saving = std::make_shared<std::atomic<bool>>(false);
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  struct LetGo {
    std::shared_ptr<std::promise<void>> release;
    ~LetGo() { release->set_value(); }
  } let_go{release};
  live_transcription::AutosaveSources sources;
  sources.running_lines = [saving, released]() -> core::Task<std::shared_ptr<live_transcription::LiveTranscriptLines>> {
    if (!saving->exchange(true)) released.wait();
    co_return nullptr;
  };
  sources.current_session_id = []() -> core::Task<std::optional<std::string>> { co_return std::nullopt; };
  auto& autosave = harness.states().state<live_transcription::TranscriptAutosaveState>();
  autosave.set_stop_wait(200ms);
  autosave.start_transcript_autosave(sources, 100ms);
  ASSERT_TRUE(testing::wait_until([&] { return saving->load(); }, 15s));

  EXPECT_EQ(call("cancel_recording", {{"sessionId", id}}),
            core::Json({{"success", false}, {"error", std::string(kAutosaveStillFinishing)}}));
  EXPECT_TRUE(fs::exists(account_folder(7) / id));
  // The autosave is no longer waited for.
  EXPECT_EQ(call("cancel_recording", {{"sessionId", id}}).dump(), R"({"success":true,"data":null})");
  EXPECT_FALSE(fs::exists(account_folder(7) / id));
}

TEST_F(PauseResumeCancelTest, ACaptureThatCannotGoOnPausesTheMeetingAndLeavesItsDiagnostics) {
  reopen_sources_at_once();
  const auto id = start(true);
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(testing::wait_until([&] { return held().kept > 16000; }, 20s));
  for (auto* endpoint : {&audio->microphone(), &audio->system_output()}) {
    for (int i = 0; i < 3; ++i) endpoint->fail_next_start(platform::audio::fake::StartFault::BuildFails, "gone");
    endpoint->fail({platform::audio::StreamFault::Kind::Stream, {}, {}, "unplugged"});
  }
  ASSERT_TRUE(testing::wait_until([&] { return saw("error"); }, 30s));
  EXPECT_EQ(payloads("error")[0]["code"], "AUDIO_CAPTURE_FAILED");
  EXPECT_TRUE(testing::wait_until([&] { return shown_recording() == false; }));
  EXPECT_EQ(core::Runtime::global().block_on(manager().current_session_state(), 10s).value(),
            storage::SessionState::Paused);
  EXPECT_EQ(power->calls(), (std::vector<bool>{true, false}));

  // The diagnostics tell how the capture was set up.
  const auto path = account_folder(7) / id / "data" / std::string(kDiagnosticsFile);
  ASSERT_TRUE(testing::wait_until([&] { return fs::exists(path); }, 20s));
  std::ifstream in(path);
  const auto diagnostics = core::Json::parse(in);
  EXPECT_EQ(diagnostics["captureSource"], "mix");
  EXPECT_EQ(diagnostics["asrMode"], "realtime+batch");
}

}  // namespace
}  // namespace quorvil::recording
