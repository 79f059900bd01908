/*
 * Runs the capture pipeline on a fake audio backend, breaks its streams and checks how each input
 * recovers or is given up. A fault injected into a fake device reaches the pipeline's source,
 * whose state changes and failures arrive on the handle's event channel. The tests drain that
 * channel into one growing list and judge it together with the backend's stream counts and the
 * captured log. Config, limits and queued start faults have to be set before the step that uses
 * them.
 */
#include <gtest/gtest.h>

#include "capture/audio_pipeline.h"
#include "capture/source_capture.h"
#include "capture/source_open.h"
#include "platform/audio/fake/fake_audio_backend.h"
#include "support/capture_fakes.h"
#include "support/log_capture.h"
#include "support/wait.h"

namespace quorvil::capture {
namespace {

using namespace std::chrono_literals;
namespace fake = platform::audio::fake;
using platform::audio::SampleFormat;
using platform::audio::StreamFault;
using Kind = AudioPipelineError::Kind;

class SourceRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::FakeDevice mic;
    mic.id = 1;
    mic.name = "Test Mic";
    mic.format = {48000, 1, SampleFormat::F32};
    mic.signal = fake::FakeSignal::sine(300, 0.3f);
    mic.speed = 4;
    audio->microphone().set_device(mic);
    fake::FakeDevice out;
    out.id = 2;
    out.name = "Test Monitor";
    out.format = {48000, 2, SampleFormat::I16};
    out.signal = fake::FakeSignal::sine(700, 0.3f);
    out.speed = 4;
    audio->system_output().set_device(out);

    services.audio = audio;
    services.limits.task_join = 2s;
    services.limits.abort_grace = 500ms;
    // The number of delays is the number of reopen attempts, so these three also fix the three
    // build failures queued below and the four tries of a start, which are one first try and one
    // after each delay.
    services.limits.recovery_delays = {50ms, 100ms, 200ms};
    services.limits.recovery_poll = 5ms;
    config.mode = AsrMode::Batch;
  }

  void TearDown() override {
    // Runs after the test body's handle is gone. The thread count takes no fixture argument, so a
    // source thread still running here would also show up in the next test.
    EXPECT_TRUE(testing::wait_until([] { return running_source_threads() == 0; }));
  }

  PipelineResult<std::unique_ptr<AudioPipelineHandle>> start() {
    auto result = core::Runtime::global().block_on(start_audio_pipeline(config, services), 60s);
    // The outer result is that of the 60 s wait, the inner one that of the start. A start that
    // does not finish becomes an Io error, so it can't pass for the error kinds the tests expect.
    if (!result) return std::unexpected(AudioPipelineError::of(Kind::Io, result.error().message));
    return std::move(*result);
  }

  // Reads the event channel until `done` holds for what arrived so far.
  template <class Done>
  bool collect_until(AudioPipelineHandle& h, Done done, std::chrono::milliseconds deadline = 10s) {
    // Each poll empties the channel before asking `done`, and `events` is never cleared, so
    // conditions count from the start of the test and not from this call. With an exact count,
    // `done` has to hold at the end of one such drain.
    return testing::wait_until(
        [&] {
          for (auto got = h.events.try_receive(); got.item; got = h.events.try_receive()) events.push_back(*got.item);
          return done();
        },
        deadline);
  }
  std::vector<SourceState> states_of(CaptureInput input) const {
    std::vector<SourceState> out;
    for (const auto& e : events) {
      if (auto* s = std::get_if<SourceStateChanged>(&e); s && s->input == input) out.push_back(s->state);
    }
    return out;
  }
  std::size_t failures() const {
    std::size_t n = 0;
    for (const auto& e : events) n += std::holds_alternative<SourceFailureEvent>(e) ? 1 : 0;
    return n;
  }
  static std::size_t kept(AudioPipelineHandle& h) {
    return h.kept_pcm->size();
  }
  // The category and code come back word for word in the expected "reconnecting" log line; change
  // them together.
  static StreamFault native_fault() {
    StreamFault fault;
    fault.kind = StreamFault::Kind::Native;
    fault.category = StreamFault::Category::Os;
    fault.native_code = -10851;
    fault.message = "device went away";
    return fault;
  }

  // Shared with the services in SetUp, so a fault raised here hits the very devices the pipeline
  // captures from.
  std::shared_ptr<fake::FakeAudioBackend> audio = std::make_shared<fake::FakeAudioBackend>();
  CaptureServices services;
  AudioPipelineConfig config = default_audio_pipeline_config();
  std::vector<CaptureEvent> events;
};

TEST_F(SourceRecoveryTest, ARecoverableFailureReconnectsAndTheSourceDeliversAgain) {
  testing::LogCapture logs;
  auto handle = start();
  ASSERT_TRUE(handle);
  auto& h = **handle;
  ASSERT_EQ(audio->system_output().streams_built(), 1);
  // Taken before the fault is raised, so the measured time covers the whole first delay. Only a
  // lower bound is checked, since polling and scheduling can add to it.
  const auto failed_at = std::chrono::steady_clock::now();
  audio->system_output().fail(native_fault());
  ASSERT_TRUE(collect_until(h, [&] { return states_of(CaptureInput::System).size() == 2; }));
  const auto took = std::chrono::steady_clock::now() - failed_at;
  EXPECT_EQ(states_of(CaptureInput::System), (std::vector{SourceState::Reconnecting, SourceState::Recovered}));
  EXPECT_GE(took, 50ms);  // the first delay of the schedule
  EXPECT_EQ(failures(), 0u);
  // Two built and one running: the initial stream has ended and exactly one replacement was
  // opened.
  EXPECT_EQ(audio->system_output().streams_built(), 2);
  EXPECT_EQ(audio->system_output().streams_running(), 1);
  EXPECT_EQ(logs.count("[capture:source] reconnecting; other input continues input=System reason=SystemNative { "
                       "category: Os, native_code: Some(-10851) }"),
            1u);
  EXPECT_EQ(logs.count("[capture:source] recovered input=System"), 1u);

  // A later failure of the new run is a new episode with a fresh schedule.
  audio->system_output().fail(native_fault());
  // Two states from the first episode plus two from this one.
  ASSERT_TRUE(collect_until(h, [&] { return states_of(CaptureInput::System).size() == 4; }));
  EXPECT_EQ(states_of(CaptureInput::System).back(), SourceState::Recovered);
  const auto frames = audio->system_output().frames_delivered();
  // 4800 frames are 0.1 s at 48 kHz. The state alone would not show that audio flows again.
  EXPECT_TRUE(testing::wait_until([&] { return audio->system_output().frames_delivered() > frames + 4800; }));
}

TEST_F(SourceRecoveryTest, ASourceThatCannotBeReopenedIsGivenUpWhileTheOtherGoesOn) {
  testing::LogCapture logs;
  auto handle = start();
  ASSERT_TRUE(handle);
  auto& h = **handle;
  // Queued after the successful start and before the fault, so the three failures meet the three
  // reopen attempts. Queued after the fault, they could come too late for the first attempt.
  for (int i = 0; i < 3; ++i) audio->system_output().fail_next_start(fake::StartFault::BuildFails, "gone");
  audio->system_output().fail(native_fault());
  ASSERT_TRUE(collect_until(h, [&] { return states_of(CaptureInput::System).size() == 2; }));
  EXPECT_EQ(states_of(CaptureInput::System), (std::vector{SourceState::Reconnecting, SourceState::Unavailable}));
  for (int attempt = 1; attempt <= 3; ++attempt) {
    EXPECT_EQ(logs.count("[capture:source] reopen failed input=System attempt=" + std::to_string(attempt)), 1u);
  }
  // Giving up the system input leaves both low bits set and adds its bit again, shifted left by
  // eight.
  EXPECT_EQ(h.active_sources->load(), kMicrophoneActiveBit | kSystemActiveBit | (kSystemActiveBit << 8));
  // No capture failure follows, and the microphone is still kept.
  const auto before = kept(h);
  ASSERT_TRUE(testing::wait_until([&] { return kept(h) > before + 8000; }));
  // The condition never holds, so this drains events for the full 100 ms and its false result is
  // expected.
  collect_until(h, [] { return false; }, 100ms);
  EXPECT_EQ(failures(), 0u);
}

TEST_F(SourceRecoveryTest, WhenBothSourcesAreGivenUpOneFailureReachesTheRelay) {
  auto handle = start();
  ASSERT_TRUE(handle);
  auto& h = **handle;
  // Both devices get their failures before either is broken, so neither can reopen while the other
  // is being prepared.
  for (int i = 0; i < 3; ++i) {
    audio->system_output().fail_next_start(fake::StartFault::BuildFails, "gone");
    audio->microphone().fail_next_start(fake::StartFault::BuildFails, "gone");
  }
  audio->system_output().fail(native_fault());
  audio->microphone().fail({StreamFault::Kind::Stream, {}, {}, "unplugged"});
  ASSERT_TRUE(collect_until(h, [&] { return failures() == 1; }));
  // Goes on reading for 300 ms after the first failure, so that a second one would be counted.
  collect_until(h, [] { return false; }, 300ms);
  EXPECT_EQ(failures(), 1u);
  EXPECT_EQ(states_of(CaptureInput::System).back(), SourceState::Unavailable);
  EXPECT_EQ(states_of(CaptureInput::Microphone).back(), SourceState::Unavailable);
}

// Unlike the Native and Stream faults above, InvalidPcm leads straight to a failure event: no
// state change, and the stream count stays at one.
TEST_F(SourceRecoveryTest, AFailureThatCannotBeRepairedIsForwardedWithoutReconnecting) {
  auto handle = start();
  ASSERT_TRUE(handle);
  auto& h = **handle;
  audio->system_output().fail({StreamFault::Kind::InvalidPcm, {}, {}, "odd bytes"});
  ASSERT_TRUE(collect_until(h, [&] { return failures() == 1; }));
  // std::get throws if the last event is of another type, so this also checks that nothing
  // followed the failure in that drain.
  EXPECT_EQ(std::get<SourceFailureEvent>(events.back()).reason, CaptureFailureKind::of(CaptureFailureTag::InvalidSystemPcm));
  EXPECT_TRUE(states_of(CaptureInput::System).empty());
  ASSERT_TRUE(testing::wait_until([&] { return audio->system_output().streams_running() == 0; }));
  EXPECT_EQ(audio->system_output().streams_built(), 1);
}

TEST_F(SourceRecoveryTest, AnUnavailableMicrophoneIsTriedFourTimesAtTheStart) {
  testing::LogCapture logs;
  config.capture_source = CaptureSource::Microphone;
  audio->microphone().fail_queries("audio service unreachable");
  auto started = start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().kind, Kind::MicrophoneUnavailable);
  EXPECT_EQ(logs.count("[pipeline:device] default macOS microphone unavailable"), 4u);
}

TEST_F(SourceRecoveryTest, AStopDuringTheStartRetriesEndsItAsNotRunning) {
  config.capture_source = CaptureSource::Microphone;
  // With 10 s delays the start is still waiting when looked at after 200 ms, and an end within the
  // next 5 s must come from the stop and not from a delay running out.
  services.limits.recovery_delays = {10s, 10s, 10s};
  audio->microphone().fail_queries("audio service unreachable");
  auto stop = std::make_shared<std::atomic<bool>>(false);
  // Spawned and not awaited, so the test thread is free to raise the stop while the start is
  // retrying.
  auto started = core::JoinHandle<PipelineResult<std::unique_ptr<AudioPipelineHandle>>>::spawn(
      start_audio_pipeline(config, services, stop));
  // The fallback values make a timeout of block_on itself fail the check: true here, where the
  // start must still be running, and false below, where it must have ended.
  ASSERT_FALSE(core::Runtime::global().block_on(started.wait_for(200ms), 5s).value_or(true));
  stop->store(true);
  ASSERT_TRUE(core::Runtime::global().block_on(started.wait_for(5s), 6s).value_or(false));
  auto result = started.take_value();
  // The task has to have delivered a value, and that value has to be an error.
  ASSERT_TRUE(result && !*result);
  EXPECT_EQ(result->error().kind, Kind::NotRunning);
}

}  // namespace
}  // namespace quorvil::capture
