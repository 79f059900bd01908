// The PulseAudio backend against a real, private PulseAudio server: speech played into the
// default sink and into the virtual microphone arrives through the capture sources and the
// whole pipeline; a changed default source and an unloaded sink end their source once.
#include "platform/audio/linux/pulse_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "capture/audio_pipeline.h"
#include "capture/capture_mismatch.h"
#include "capture/microphone_permission.h"
#include "capture/source_capture.h"
#include "support/log_capture.h"
#include "support/pulse_server.h"
#include "support/scoped_env.h"
#include "support/two_clock_backend.h"
#include "support/wait.h"

namespace quorvil::capture {
namespace {

using namespace std::chrono_literals;
namespace pa = platform::audio;

// Returns the largest absolute sample, so {-0.5, 0.2} gives 0.5 and an empty chunk gives 0, which
// counts as silence.
float peak(const std::vector<float>& samples) {
  float p = 0;
  for (float s : samples) p = std::max(p, std::fabs(s));
  return p;
}

// Each test gets its own server and speech file, so modules loaded or defaults moved in one test
// do not reach the next. A fatal failure in SetUp keeps the test body from running.
class PulseBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.running()) << server.error();
    auto said = server.speech("say", "The quarterly numbers are ready for review.");
    ASSERT_TRUE(said) << said.error().message;
    speech = *said;
  }
  // The test's locals are gone by now, so each Source has already raised its stop flag. The wait
  // happens while the server member still exists, and it keeps a leftover source thread from being
  // counted by the next test.
  void TearDown() override {
    playing.reset();
    EXPECT_TRUE(testing::wait_until([] { return running_source_threads() == 0; }));
  }

  // Plays the speech into `sink` in the background, as a call would, until `stop_playing`
  // or the speech's end.
  void play_into(const std::string& sink) {
    auto started = server.start_playing(sink, speech);
    // A fatal assertion here returns only from this helper. The calling test goes on and then
    // fails in its own wait for sound.
    ASSERT_TRUE(started) << started.error().message;
    // emplace destroys a player that is still held before it stores the new one, so at most one is
    // kept.
    playing.emplace(std::move(*started));
  }
  void stop_playing() { playing.reset(); }

  testing::PulseServer server;
  std::filesystem::path speech;
  std::optional<core::ChildProcess> playing;
};

// One capture source driven without the pipeline around it: the request holds the sending ends and
// this struct the receiving ends, so a test plays the part of the pipeline. The stop flag is
// shared with the request.
struct Source {
  std::shared_ptr<CaptureGeneration> generation = std::make_shared<CaptureGeneration>(2);
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  CaptureReceiver chunks;
  CaptureEventReceiver recovery;
  SourceRequest request;

  Source(CaptureInput input, std::shared_ptr<pa::AudioBackend> backend) {
    CaptureSender queue;
    CaptureEventSender recovery_tx;
    std::tie(queue, chunks) = make_capture_queue();
    std::tie(recovery_tx, recovery) = core::make_bounded_queue<CaptureEvent>(8);
    request.input = input;
    request.backend = std::move(backend);
    request.queue = std::move(queue);
    request.generation = generation;
    request.recovery = std::move(recovery_tx);
    request.stop = stop;
    // Both startup limits stay below the 20 s that start() allows, so a source that cannot start
    // has time to report its own error before the outer wait gives up.
    request.limits.microphone_startup = 10s;
    request.limits.system_startup = 10s;
  }
  // Only raises the flag and does not wait for the source to end; the fixture's TearDown does the
  // waiting.
  ~Source() { stop->store(true); }

  // Two results are nested here. The outer one says whether the task finished in time, and its
  // failure is rewrapped as an Io error; the inner one is the source's own answer and is passed on
  // unchanged.
  PipelineResult<SourceStartupInfo> start() {
    auto result = core::Runtime::global().block_on(start_capture_source(request), 20s);
    if (!result) return std::unexpected(AudioPipelineError::of(AudioPipelineError::Kind::Io, result.error().message));
    return *result;
  }
  // Drains the queue (a full one would stop the source) until a chunk with sound arrives.
  std::optional<CaptureChunk> wait_for_sound() {
    std::optional<CaptureChunk> loud;
    testing::wait_until(
        [&] {
          while (auto got = chunks.try_receive().item) {
            // The drain goes on after a hit, so the last loud chunk of a pass is the one returned.
            // With samples in -1 to 1, a chunk peaking at 0.015 is dropped and one at 0.05 is
            // kept.
            if (peak(got->samples) > 0.02f) loud = std::move(got);
          }
          return loud.has_value();
        },
        20s);
    return loud;
  }
  // Audio is discarded while waiting so that a full queue cannot be what ends the source. Other
  // events are dropped, and reading stops at the first failure, so a second one would stay in the
  // queue for the caller to find.
  std::optional<SourceFailureEvent> wait_for_failure() {
    std::optional<SourceFailureEvent> failure;
    testing::wait_until(
        [&] {
          while (chunks.try_receive().item) {
          }
          if (auto got = recovery.try_receive().item) {
            if (auto* f = std::get_if<SourceFailureEvent>(&*got)) failure = *f;
          }
          return failure.has_value();
        },
        10s);
    return failure;
  }
};

TEST_F(PulseBackendTest, SystemAudioComesFromTheDefaultSinksMonitorAndTheMicrophoneFromTheDefaultSource) {
  auto backend = pa::linux_pulse::make_pulse_audio_backend();
  EXPECT_EQ(backend->microphone_access(), pa::MicrophoneAccess::Authorized);

  // Created before the source starts, so that the line logged during startup is caught.
  testing::LogCapture logs;
  Source system(CaptureInput::System, backend);
  auto info = system.start();
  ASSERT_TRUE(info) << info.error().display();
  EXPECT_EQ(info->sample_rate, 48000u);
  EXPECT_EQ(info->channels, 2u);
  EXPECT_EQ(info->format, pa::SampleFormat::F32);
  EXPECT_EQ(logs.count("macOS system audio backend selected backend=pulseaudio_monitor"), 1u);
  play_into("meet_sink");
  auto loud = system.wait_for_sound();
  ASSERT_TRUE(loud) << "no speech arrived from the monitor";
  EXPECT_EQ(loud->sample_rate, 48000u);
  EXPECT_EQ(loud->generation, 1u);
  system.stop->store(true);  // nobody drains it from here on
  stop_playing();

  Source mic(CaptureInput::Microphone, backend);
  auto mic_info = mic.start();
  ASSERT_TRUE(mic_info) << mic_info.error().display();
  EXPECT_EQ(mic_info->sample_rate, 16000u);
  EXPECT_EQ(mic_info->channels, 1u);
  play_into("mic_feed");
  auto said = mic.wait_for_sound();
  ASSERT_TRUE(said) << "no speech arrived from the virtual microphone";
  EXPECT_EQ(said->sample_rate, 16000u);
  EXPECT_NE(said->stream_id, loud->stream_id);
}

TEST_F(PulseBackendTest, AChangedDefaultSourceEndsTheMicrophoneRunOnce) {
  auto backend = pa::linux_pulse::make_pulse_audio_backend();
  Source mic(CaptureInput::Microphone, backend);
  ASSERT_TRUE(mic.start());
  // The new source is fed by the same monitor, which stays loaded. The microphone's old device
  // therefore never disappears, and only the change of default can end the run.
  ASSERT_TRUE(server.pactl({"load-module", "module-remap-source", "master=mic_feed.monitor", "source_name=othermic",
                            "source_properties=device.description=OtherMic"}));
  ASSERT_TRUE(server.pactl({"set-default-source", "othermic"}));
  auto failure = mic.wait_for_failure();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->reason, CaptureFailureKind::of(CaptureFailureTag::MicrophoneStream));
  // The run must be over before the default moves again, or the second change could still reach it
  // and the check below would prove nothing.
  ASSERT_TRUE(testing::wait_until([] { return running_source_threads() == 0; }));
  // A second change after the run ended is nobody's business.
  ASSERT_TRUE(server.pactl({"set-default-source", "mic_feed.monitor"}));
  EXPECT_FALSE(mic.recovery.try_receive().item.has_value());

  // The restart of recovery opens the new default.
  Source again(CaptureInput::Microphone, backend);
  // Constructing a Source only fills in its request, so the default set here, before start(), is
  // the one that gets opened.
  ASSERT_TRUE(server.pactl({"set-default-source", "othermic"}));
  auto info = again.start();
  ASSERT_TRUE(info) << info.error().display();
  EXPECT_EQ(info->device_name, "OtherMic");
}

TEST_F(PulseBackendTest, UnloadingTheSinkFailsTheSystemSourceAndThePipelineGoesOnWithTheMicrophone) {
  AudioPipelineConfig config = default_audio_pipeline_config();
  config.mode = AsrMode::Batch;
  CaptureServices services;
  // The two inputs in two streams, each failing on its own.
  services.audio = std::make_shared<testing::TwoClockPulseBackend>();
  services.limits.task_join = 5s;
  testing::LogCapture logs;
  auto started = core::Runtime::global().block_on(start_audio_pipeline(config, services), 60s);
  // The layers are the task's result, the pipeline's result and the owning handle, hence the three
  // dereferences below.
  ASSERT_TRUE(started && *started) << (started ? started->error().display() : started.error().message);
  auto& h = ***started;
  EXPECT_EQ(h.active_sources->load(), kMicrophoneActiveBit | kSystemActiveBit);
  auto kept = [&] { return h.kept_pcm->read_all().value(); };
  // Reads the kept audio as little-endian 16-bit samples: bytes A8 FD make -600, so a peak of 600.
  // `from` must be even or the bytes pair up wrongly; an odd last byte is ignored. Widening to int
  // before abs keeps -32768 from overflowing.
  auto loudest = [](const std::vector<std::uint8_t>& pcm, std::size_t from) {
    int p = 0;
    for (std::size_t i = from; i + 1 < pcm.size(); i += 2) {
      p = std::max(p, std::abs(static_cast<int>(static_cast<std::int16_t>(pcm[i] | (pcm[i + 1] << 8)))));
    }
    return p;
  };
  play_into("meet_sink");
  ASSERT_TRUE(testing::wait_until([&] { return loudest(kept(), 0) > 600; }, 20s));
  stop_playing();

  auto module = server.module_of("meet_sink");
  ASSERT_TRUE(module) << module.error().message;
  ASSERT_TRUE(server.pactl({"unload-module", *module}));
  // Source recovery takes the loss: it reconnects the system audio (to whatever output is the
  // default now) or gives it up, and either way the capture itself does not fail.
  std::vector<SourceState> states;
  std::size_t failures = 0;
  ASSERT_TRUE(testing::wait_until(
      [&] {
        while (auto got = h.events.try_receive().item) {
          if (auto* s = std::get_if<SourceStateChanged>(&*got); s && s->input == CaptureInput::System) {
            states.push_back(s->state);
          }
          failures += std::holds_alternative<SourceFailureEvent>(*got) ? 1 : 0;
        }
        // Two states are needed: the reconnecting one and the outcome that follows it.
        return states.size() >= 2;
      },
      20s));
  EXPECT_EQ(states.front(), SourceState::Reconnecting);
  EXPECT_NE(states.back(), SourceState::Reconnecting);
  EXPECT_EQ(failures, 0u);
  EXPECT_GE(logs.count("macOS system audio source interrupted"), 1u);
  EXPECT_EQ(logs.count("[capture:source] reconnecting; other input continues input=System reason=SystemNative { "
                       "category: Os"),
            1u);

  // The microphone goes on: what it hears still reaches the kept audio.
  const auto before = kept().size();
  play_into("mic_feed");
  // Searching from `before` matters, since the speech played earlier already passes 600 and a
  // search from 0 would succeed at once.
  ASSERT_TRUE(testing::wait_until([&] { return loudest(kept(), before) > 600; }, 20s));
  ASSERT_TRUE(core::Runtime::global().block_on(shutdown_audio_pipeline(h), 60s));
  std::optional<SourceFailureEvent> second;
  // Read after the shutdown, so that failures reported while stopping are seen too.
  while (auto got = h.events.try_receive().item) {
    if (auto* f = std::get_if<SourceFailureEvent>(&*got)) second = *f;
  }
  EXPECT_FALSE(second.has_value()) << "the sink's loss became a capture failure";
  // `h` refers to the pipeline destroyed here and must not be used after this.
  started->value().reset();
}

TEST_F(PulseBackendTest, SpeechPlayingOnAnotherOutputIsReportedUntilItEnds) {
  auto backend = pa::linux_pulse::make_pulse_audio_backend();
  auto [events_tx, events] = core::make_bounded_queue<CaptureEvent>(8);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  CaptureLimits limits;
  limits.mismatch_poll = 200ms;
  auto watcher = core::JoinHandle<>::spawn(watch_capture_mismatch(backend, std::move(events_tx), stop, limits));

  // "mic_feed" is not the default output, whose monitor the system audio records.
  play_into("mic_feed");
  std::vector<CaptureEvent> seen;
  auto collect = [&] {
    while (auto got = events.try_receive().item) seen.push_back(std::move(*got));
  };
  // The comma expression first moves the waiting events into `seen`, then tests it.
  ASSERT_TRUE(testing::wait_until([&] { return collect(), !seen.empty(); }, 20s));
  // Points into `seen`, so it is valid only until the vector grows; each use comes before the next
  // collect().
  const auto* mismatch = std::get_if<CaptureMismatch>(&seen[0]);
  ASSERT_NE(mismatch, nullptr);
  auto description = server.pactl({"list", "sinks"});
  ASSERT_TRUE(description);
  EXPECT_NE(mismatch->device_name, "");
  // An empty name would match any description line, which is why it is ruled out first.
  EXPECT_NE(description->find("Description: " + mismatch->device_name), std::string::npos) << mismatch->device_name;
  EXPECT_NE(mismatch->app_name, "");
  // The speech's end, while it is still playing.
  stop_playing();
  // Exactly two events are expected, the mismatch and its end. A repeated report of the same
  // mismatch would make the count overshoot.
  ASSERT_TRUE(testing::wait_until([&] { return collect(), seen.size() == 2; }, 20s));
  EXPECT_TRUE(std::holds_alternative<CaptureMismatchCleared>(seen[1]));

  // Playing on the recorded output is no mismatch, all the speech long.
  EXPECT_TRUE(server.play("meet_sink", speech));
  collect();
  EXPECT_EQ(seen.size(), 2u);
  stop->store(true);
  // A timeout of the outer wait counts as false, so the watcher has to end by itself after the
  // flag is raised.
  EXPECT_TRUE(core::Runtime::global().block_on(watcher.wait_for(5s), 10s).value_or(false));
}

TEST(PulseBackendNoServerTest, AnUnreachableServerIsAnUnavailableMicrophone) {
  testing::TempDir dir;
  testing::ScopedEnv env("PULSE_SERVER", "unix:" + (dir / "nothing-here").string());
  // The client library also looks for a server socket under this directory, so it is pointed at
  // the empty one as well, away from a server running on the machine.
  env.set("XDG_RUNTIME_DIR", dir.path().string());
  auto backend = pa::linux_pulse::make_pulse_audio_backend();
  auto device = backend->default_device(pa::Endpoint::DefaultInput);
  ASSERT_FALSE(device);
  EXPECT_NE(device.error().message.find("PulseAudio"), std::string::npos) << device.error().message;
  EXPECT_EQ(backend->microphone_access(), pa::MicrophoneAccess::Unavailable);
  auto checked = core::Runtime::global().block_on(check_microphone_permission(*backend, CaptureLimits{}), 30s);
  // The check itself must finish; the refusal is in the inner result, where the unavailable
  // microphone becomes a stream error with the hint as its text.
  ASSERT_TRUE(checked);
  ASSERT_FALSE(*checked);
  EXPECT_EQ(checked->error().display(), "Stream build failed: " + std::string(kMicrophoneUnavailableHint));
}

}  // namespace
}  // namespace quorvil::capture
