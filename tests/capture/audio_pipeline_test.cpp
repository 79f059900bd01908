/*
 * Drives the capture pipeline from start to shutdown over a fake audio backend, a fake live
 * transcription link and recording doubles for the archive clock and the meeting observer. The
 * fixture fills `config` and `services`, a test changes what it needs, and `start` runs the real
 * start routine on the global runtime. From then on the tests watch the shared state in the
 * returned handle: the kept audio, the event channel, the generation word and the task handles. A
 * test ends the capture with a shutdown, which leaves the handle readable, or by dropping the
 * handle. Most conditions are polled with a time limit, because sources and tasks run beside the
 * test.
 */
#include "capture/audio_pipeline.h"
#include "capture/source_capture.h"
#include "capture/stop_waits.h"

#include <gtest/gtest.h>

#include "platform/audio/fake/fake_audio_backend.h"
#include "support/capture_fakes.h"
#include "support/log_capture.h"
#include "support/wait.h"

namespace quorvil::capture {
namespace {

using namespace std::chrono_literals;
namespace fake = platform::audio::fake;
using platform::audio::SampleFormat;
using Kind = AudioPipelineError::Kind;

// The doubles are members, so a test can prepare failures before `start` and read what was
// recorded after the handle is gone.
class AudioPipelineTest : public ::testing::Test {
 protected:
  // The two devices differ in rate, channels and sample format, so a mixed recording passes only
  // if both are converted to the pipeline's own 16000 Hz.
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
    out.format = {44100, 2, SampleFormat::I16};
    // 441 frames at 44100 Hz are blocks of 10 ms.
    out.block_frames = 441;
    out.signal = fake::FakeSignal::sine(700, 0.3f);
    out.speed = 4;
    audio->system_output().set_device(out);

    services.audio = audio;
    services.archive_clock = clocks;
    services.meeting_observation = observation;
    // Limits small enough for a failing wait to end within the test; single tests shorten or
    // lengthen them further.
    services.limits.task_join = 2s;
    services.limits.abort_grace = 500ms;
    services.limits.connect_backoff = 10ms;
    config.live_transcription = link;
    // The capture run gives the archive clock its identity; the first full test checks that the
    // session id arrives at the opener.
    config.capture_run = CaptureRun{{7, "meeting-1", 3, "run-1"}, "/nonexistent/data"};
  }

  // Source threads end shortly after their stop; none may outlive the test.
  void TearDown() override {
    // The count covers the whole process and not one handle, so a thread left over here would also
    // be counted in the next test.
    EXPECT_TRUE(testing::wait_until([] { return running_source_threads() == 0; }));
  }

  // Two results are folded into one. The outer one says whether the start routine ended within 60
  // s and is reported as an Io error; the inner one is the pipeline's own answer. A test that
  // passes `stop` can cancel the start from outside.
  PipelineResult<std::unique_ptr<AudioPipelineHandle>> start(std::shared_ptr<std::atomic<bool>> stop = nullptr) {
    auto result = core::Runtime::global().block_on(start_audio_pipeline(config, services, stop), 60s);
    if (!result) return std::unexpected(AudioPipelineError::of(Kind::Io, result.error().message));
    return std::move(*result);
  }
  // Returns nothing because gtest's ASSERT macros need a void function. The handle stays valid
  // afterwards, so its counters and buffers can still be read.
  void shutdown(AudioPipelineHandle& handle) {
    ASSERT_TRUE(core::Runtime::global().block_on(shutdown_audio_pipeline(handle), 60s));
  }
  // Size in bytes and not in frames; a frame of the kept audio takes two.
  static std::size_t kept(AudioPipelineHandle& handle) {
    return handle.kept_pcm->size();
  }
  // Polls, since a stream may end a little after the handle was dropped or the start refused.
  bool sources_stopped() {
    return testing::wait_until(
        [&] { return audio->microphone().streams_running() == 0 && audio->system_output().streams_running() == 0; });
  }

  // The link outlives every handle of a test: its session task refers to it.
  std::shared_ptr<testing::FakeLiveLink> link = std::make_shared<testing::FakeLiveLink>();
  std::shared_ptr<fake::FakeAudioBackend> audio = std::make_shared<fake::FakeAudioBackend>();
  std::shared_ptr<testing::RecordingArchiveClockOpener> clocks = std::make_shared<testing::RecordingArchiveClockOpener>();
  std::shared_ptr<testing::RecordingMeetingObservation> observation =
      std::make_shared<testing::RecordingMeetingObservation>();
  // Read again at each `start`, so a test may change limits or the configuration between two
  // starts.
  CaptureServices services;
  AudioPipelineConfig config = default_audio_pipeline_config();
};

// Pins the defaults, since a change to one would alter each capture that does not set it. No live
// link and no capture run are set by default; the fixture has to supply both.
TEST_F(AudioPipelineTest, DefaultsAreTheCompiledInOnes) {
  auto d = default_audio_pipeline_config();
  EXPECT_EQ(d.sample_rate, 16000u);
  EXPECT_EQ(d.highpass_hz, 80.0f);
  EXPECT_EQ(d.chunk_ms, 250u);
  EXPECT_TRUE(d.aec);
  EXPECT_TRUE(d.observe_meeting_speakers);
  EXPECT_EQ(d.mode, AsrMode::RealtimeBatch);
  EXPECT_EQ(d.capture_source, CaptureSource::Mix);
  EXPECT_EQ(d.language, "en");
  EXPECT_FALSE(d.live_transcription);
  EXPECT_FALSE(d.capture_run);
  EXPECT_EQ(kSelectorSetIdentifier.size(), 35u);
}

// The longest path: both sources, live transcription, kept audio, archive clock, observer and
// encoder together, then a shutdown and a finished encoding.
TEST_F(AudioPipelineTest, RealtimeBatchRecordsBothSourcesIntoEveryOutput) {
  testing::LogCapture logs;
  auto handle = start();
  ASSERT_TRUE(handle) << handle.error().display();
  auto& h = **handle;
  EXPECT_EQ(h.generation->load(), 2u);  // generation 1, open
  // Bit 1 for the microphone and bit 2 for the system audio, so both together read 3, as in the
  // table of modes below.
  EXPECT_EQ(h.active_sources->load(), kMicrophoneActiveBit | kSystemActiveBit);
  EXPECT_TRUE(h.live_active->load());
  EXPECT_TRUE(h.asr);
  EXPECT_TRUE(h.encoder);
  ASSERT_TRUE(h.archive_clock);
  EXPECT_TRUE(h.archive_clock->observed.load());
  EXPECT_EQ(observation->starts.load(), 1);
  EXPECT_EQ(observation->request->selector_set, kSelectorSetIdentifier);
  EXPECT_EQ(observation->request->reading_mode, "english-fragments-with-dom-tokens");
  EXPECT_EQ(observation->request->capture_source, CaptureSource::Mix);
  // Compares the pointers: the observer must share the word itself, because a copy would not show
  // later pauses.
  EXPECT_EQ(observation->request->state, h.generation) << "the observer reads the capture's own word";
  EXPECT_EQ(observation->request->pipeline_stop, h.stop_flag);
  EXPECT_EQ(clocks->identity->session_id, "meeting-1");

  // 16000 bytes are 8000 frames, half a second at 16000 Hz, enough to compare the outputs.
  ASSERT_TRUE(testing::wait_until([&] { return link->received_bytes() >= 16000; }));
  // The outputs are compared after the shutdown, when the loop has ended and the numbers no longer
  // move.
  shutdown(h);
  EXPECT_TRUE(observation->last_stop_flag->load());
  EXPECT_FALSE(h.live_active->load());
  // Completed and not Aborted: the loop followed the stop signal within the join limit.
  EXPECT_EQ(h.dsp.end(), core::TaskEnd::Completed);
  EXPECT_GE(kept(h), 16000u);
  // What live transcription received is exactly the kept audio, in order.
  std::vector<std::uint8_t> streamed;
  for (auto& chunk : link->received()) streamed.insert(streamed.end(), chunk.pcm.begin(), chunk.pcm.end());
  EXPECT_EQ(streamed, h.kept_pcm->read_all().value());
  EXPECT_FALSE(clocks->opened->observations().empty());
  // The clock counts frames and the buffer bytes, two to a frame, so the two must agree exactly or
  // archive times would drift from the audio.
  EXPECT_EQ(h.archive_clock->frame_counter.load(), kept(h) / 2);

  // The shutdown leaves the encoder waiting, and the caller decides when to finish it. The inner
  // wait of 30 s is shorter than the outer 31 s, so a slow encoder shows as a false value and not
  // as a lost wait.
  h.encoder->request_finish();
  auto done = core::Runtime::global().block_on(h.encoder->task().wait_for(30s), 31s);
  ASSERT_TRUE(done && *done);
  // Two layers again: no value at all means the task was lost, and a value may still hold an
  // encoding error.
  auto encoded = h.encoder->task().take_value();
  ASSERT_TRUE(encoded && *encoded) << (encoded ? encoded->error().message : "lost");
  // An Ogg stream begins with this capture pattern.
  EXPECT_EQ(std::string((*encoded)->begin(), (*encoded)->begin() + 4), "OggS");

  EXPECT_EQ(logs.count("audio pipeline: mode=RealtimeBatch, live_asr=true, accumulate_pcm=true"), 1u);
  EXPECT_EQ(logs.count("audio pipeline: mic=Test Mic (48000Hz 1ch F32), loopback=Test Monitor (44100Hz 2ch I16)"), 1u);
  EXPECT_EQ(logs.count("[live_asr] finalization policy strategy=vad silence_seconds=1.5 max_segment_seconds=20"), 1u);
  // Dropping the handle must also leave no stream running on either device.
  handle->reset();
  EXPECT_TRUE(sources_stopped());
}

// The generation word the participant observer reads: odd exactly while paused, one epoch
// more after each resume, and a capture that stopped is not opened again. Every change, and
// only a change, wakes the waits watching the word.
TEST(CaptureGenerationTest, PauseSetsTheLowBitAndResumeOpensTheNextEpoch) {
  // One action and the state expected after it, so the steps build on each other and their order
  // matters.
  struct Step {
    const char* action;
    std::uint64_t word;
    bool paused;
    int wakes;  // in all so far
  };
  // From 2, a pause sets the low bit and gives 3; a resume moves on to the next even number, 4;
  // the next pause gives 5. Repeating an action changes nothing. After the stop a resume leaves
  // both the word and `paused` as they were.
  const std::vector<Step> steps = {{"pause", 3, true, 1},   {"pause", 3, true, 1}, {"resume", 4, false, 2},
                                   {"resume", 4, false, 2}, {"pause", 5, true, 3}, {"stop", 5, true, 3},
                                   {"resume", 5, false, 3}};
  // A bare handle is enough: pausing and resuming work on its shared words and need no running
  // pipeline.
  AudioPipelineHandle handle;
  handle.generation->store(2);
  std::atomic<int> wakes{0};
  // The watch has to live as long as the steps, since it counts the wakes of all of them.
  const StopWatch watch(*handle.generation, [&wakes] { ++wakes; });
  for (const auto& step : steps) {
    const std::string action = step.action;
    if (action == "pause") pause_capture(handle);
    if (action == "resume") resume_capture(handle);
    // The stop goes to its own flag and not into the word, so the count of wakes stays at 3.
    if (action == "stop") handle.stop_flag->store(true);
    EXPECT_EQ(handle.generation->load(), step.word) << action;
    EXPECT_EQ(handle.paused->load(), step.paused) << action;
    EXPECT_EQ(wakes.load(), step.wakes) << action;
  }
}

// Batch has no live session, Realtime has neither clock nor encoder, and RealtimeBatch has all
// three. The chosen source changes only which streams run and which bits are set.
TEST_F(AudioPipelineTest, ModesDecideLiveTranscriptionClockAndEncoder) {
  struct Case {
    AsrMode mode;
    CaptureSource source;
    bool live, clock, encoder;
    std::uint16_t active;
  };
  const Case cases[] = {
      {AsrMode::Batch, CaptureSource::Mix, false, true, true, 3},
      {AsrMode::Realtime, CaptureSource::Mix, true, false, false, 3},
      {AsrMode::RealtimeBatch, CaptureSource::Microphone, true, true, true, 1},
      {AsrMode::Batch, CaptureSource::System, false, true, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(variant_name(c.mode)) + "/" + std::string(json_word(c.source)));
    // The doubles outlive each round, so their counters go back to zero before the next start.
    link->attempts = 0;
    clocks->opens = 0;
    config.mode = c.mode;
    config.capture_source = c.source;
    auto handle = start();
    ASSERT_TRUE(handle) << handle.error().display();
    auto& h = **handle;
    EXPECT_EQ(link->attempts.load(), c.live ? 1 : 0);
    EXPECT_EQ(static_cast<bool>(h.asr), c.live);
    EXPECT_EQ(clocks->opens, c.clock ? 1 : 0);
    EXPECT_EQ(static_cast<bool>(h.encoder), c.encoder);
    EXPECT_EQ(h.active_sources->load(), c.active);
    EXPECT_EQ(audio->microphone().streams_running(), c.source != CaptureSource::System ? 1 : 0);
    // Either output will do as a sign of audio: Realtime keeps none and Batch sends none.
    ASSERT_TRUE(testing::wait_until([&] { return kept(h) > 0 || link->received_bytes() > 0; }));
    shutdown(h);
    if (!c.encoder) {
      EXPECT_EQ(kept(h), 0u);  // Realtime keeps nothing
    }
    // The next case counts running streams, so those of this one have to be gone first.
    handle->reset();
    ASSERT_TRUE(sources_stopped());
  }
}

// A recording of system audio alone must start even when the microphone is denied. With the
// microphone in use, each state of the permission leads to its own error.
TEST_F(AudioPipelineTest, MicrophonePermissionIsCheckedOnlyWhenTheMicrophoneRecords) {
  audio->set_microphone_access(platform::audio::MicrophoneAccess::Denied);
  config.capture_source = CaptureSource::System;
  config.mode = AsrMode::Batch;
  auto system_only = start();
  ASSERT_TRUE(system_only) << system_only.error().display();
  system_only->reset();

  struct Case {
    platform::audio::MicrophoneAccess access;
    // What the user answers to the system's question. Without a value the question stays open, or
    // is not reached because access is already decided.
    std::optional<bool> answer;
    AudioPipelineError expected;
  };
  const Case cases[] = {
      {platform::audio::MicrophoneAccess::Denied, std::nullopt, AudioPipelineError::of(Kind::MicrophonePermissionDenied)},
      {platform::audio::MicrophoneAccess::Restricted, std::nullopt,
       AudioPipelineError::stream_build("macOS microphone access is restricted. Ask your Mac administrator to allow "
                                        "microphone access for Quorvil, then retry.")},
      {platform::audio::MicrophoneAccess::NotDetermined, false, AudioPipelineError::of(Kind::MicrophonePermissionDenied)},
      {platform::audio::MicrophoneAccess::NotDetermined, std::nullopt,
       AudioPipelineError::stream_build("Microphone permission was not answered in time. Respond to the macOS "
                                        "permission prompt, then retry recording.")},
  };
  // The unanswered question has to run into this limit, so it is kept short.
  services.limits.microphone_permission = 100ms;
  config.capture_source = CaptureSource::Mix;
  for (const auto& c : cases) {
    audio->set_microphone_access(c.access);
    audio->answer_access_requests(c.answer);
    auto refused = start();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), c.expected);
  }
  // Permission is settled before a stream is built, so none of the four refusals touched the
  // device.
  EXPECT_EQ(audio->microphone().streams_built(), 0);

  audio->set_microphone_access(platform::audio::MicrophoneAccess::NotDetermined);
  audio->answer_access_requests(true);
  auto granted = start();
  EXPECT_TRUE(granted) << granted.error().display();
  granted->reset();

  // A missing device is reported as its own kind, apart from the permission errors.
  audio->microphone().remove_device();
  auto missing = start();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, Kind::MicrophoneMissing);
}

// The stop has to wake the wait between two connection attempts, not just be noticed after it.
TEST_F(AudioPipelineTest, AStopDuringTheConnectBackOffEndsTheStartQuickly) {
  testing::LogCapture logs;
  // Far longer than the limits below, so the test can pass only if the wait is cut short.
  services.limits.connect_backoff = 60s;
  link->failures = {AudioPipelineError::of(Kind::AsrTransport, "refused")};
  auto stop = std::make_shared<std::atomic<bool>>(false);
  // Spawned and not run through `start`, which would block this thread and leave nobody to set the
  // stop.
  auto started = core::JoinHandle<PipelineResult<std::unique_ptr<AudioPipelineHandle>>>::spawn(
      start_audio_pipeline(config, services, stop));
  // The log line appears once the first attempt has failed, so the stop falls into the back-off
  // and not into the connection itself.
  ASSERT_TRUE(testing::wait_until([&] { return logs.count("live ASR connect attempt 1/3 failed") == 1; }));
  auto stopped_at = MonoClock::now();
  stop->store(true);
  // Both time limits count as a failure: a lost outer wait becomes false here, like an inner wait
  // that ran out.
  ASSERT_TRUE(core::Runtime::global().block_on(started.wait_for(5s), 6s).value_or(false));
  EXPECT_LT(MonoClock::now() - stopped_at, 2s);  // the back-off is 60 s
  auto result = started.take_value();
  ASSERT_TRUE(result && !*result);
  // A stop at this stage is a stream build error with a fixed text, unlike a stop while a source
  // starts, which gives NotRunning.
  EXPECT_EQ(result->error(), AudioPipelineError::stream_build(kStoppedDuringStartup));
  EXPECT_EQ(logs.count("retrying in 60s"), 1u);
  EXPECT_TRUE(sources_stopped());
}

// The delay doubles, 1 s and then 2 s, and the third attempt succeeds because the list of failures
// is used up. The waits are real, so this test takes about 3 s.
TEST_F(AudioPipelineTest, TransportFailuresAreRetriedWithGrowingDelays) {
  testing::LogCapture logs;
  services.limits.connect_backoff = 1s;
  link->failures = {AudioPipelineError::of(Kind::AsrTransport, "reset"), AudioPipelineError::of(Kind::AsrTransport, "reset")};
  auto handle = start();
  ASSERT_TRUE(handle) << handle.error().display();
  EXPECT_EQ(link->attempts.load(), 3);
  EXPECT_EQ(link->sessions.load(), 1);
  EXPECT_EQ(logs.count("live ASR connect attempt 1/3 failed (ASR transport error: reset); retrying in 1s"), 1u);
  EXPECT_EQ(logs.count("live ASR connect attempt 2/3 failed (ASR transport error: reset); retrying in 2s"), 1u);
  // A finished task would mean that the session ended right after connecting.
  EXPECT_TRUE((*handle)->asr && !(*handle)->asr.is_finished());
}

// A permanent error makes another attempt pointless, so the start goes on without live
// transcription and records for batch.
TEST_F(AudioPipelineTest, APermanentLiveFailureFallsBackToBatchWithoutRetry) {
  testing::LogCapture logs;
  link->failures = {AudioPipelineError::of(Kind::AsrPermanent, "bad key")};
  auto handle = start();
  ASSERT_TRUE(handle) << handle.error().display();
  auto& h = **handle;
  EXPECT_EQ(link->attempts.load(), 1);
  EXPECT_FALSE(h.asr);
  EXPECT_FALSE(h.live_active->load());
  EXPECT_EQ(logs.count("live ASR WebSocket failed to connect (continuing without realtime): ASR permanent error: bad key"),
            1u);
  EXPECT_EQ(logs.count("retrying"), 0u);
  // Read without waiting: the event is already queued when the start returns.
  auto event = h.events.try_receive();
  ASSERT_TRUE(event.item);
  EXPECT_TRUE(std::get<LiveAsrUnavailable>(*event.item).batch_fallback);
  // The recording itself must not suffer from the lost link.
  ASSERT_TRUE(testing::wait_until([&] { return kept(h) > 0; }));
}

// Missing credit is neither retried nor turned into a batch fallback, and a mode that needs live
// transcription cannot start without a link.
TEST_F(AudioPipelineTest, LiveFailuresThatEndTheStart) {
  link->failures = {AudioPipelineError::of(Kind::AsrInsufficientCredit, "no credit")};
  auto credit = start();
  ASSERT_FALSE(credit);
  EXPECT_EQ(credit.error(), AudioPipelineError::of(Kind::AsrInsufficientCredit, "no credit"));
  EXPECT_EQ(link->attempts.load(), 1);

  config.live_transcription = nullptr;
  auto unconfigured = start();
  ASSERT_FALSE(unconfigured);
  EXPECT_EQ(unconfigured.error().display(), "ASR transport error: missing live ASR config for custom realtime pipeline");
  EXPECT_TRUE(sources_stopped());
}

// The clock is an extra to the recording, so its failure costs the meeting speakers and a warning
// but not the capture.
TEST_F(AudioPipelineTest, AnArchiveClockThatCannotOpenOnlyWarns) {
  testing::LogCapture logs;
  clocks->fail_with = "archive clock directory unavailable";
  auto handle = start();
  ASSERT_TRUE(handle);
  EXPECT_FALSE((*handle)->archive_clock);
  EXPECT_FALSE((*handle)->meeting_speakers);
  EXPECT_EQ(logs.count("speaker archive clock unavailable; audio capture continues error=archive clock directory "
                       "unavailable"),
            1u);
}

// Each fault hits one step of one source, and the error text says which: `system` for building a
// stream and `system play` for starting it.
TEST_F(AudioPipelineTest, SourceStartFailures) {
  // The hanging microphone ends the start only through this limit.
  services.limits.microphone_startup = 200ms;
  audio->microphone().fail_next_start(fake::StartFault::PlayHangs);
  auto timed_out = start();
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().display(), "Stream build failed: mic startup timed out; check audio-device permissions");
  // Lets the hanging start return, so its thread can end before TearDown counts the threads.
  audio->microphone().release_hung_starts();

  audio->system_output().fail_next_start(fake::StartFault::BuildFails, "device busy");
  auto build = start();
  ASSERT_FALSE(build);
  EXPECT_EQ(build.error().display(), "Stream build failed: system: device busy");

  audio->system_output().fail_next_start(fake::StartFault::PlayFails, "no route");
  auto play = start();
  ASSERT_FALSE(play);
  EXPECT_EQ(play.error().display(), "Stream build failed: system play: no route");
  // The microphone that had started is stopped again.
  EXPECT_TRUE(sources_stopped());
}

// Complements the stop during the back-off: here the live link is up and a device call is stuck.
TEST_F(AudioPipelineTest, AStopWhileASourceStartsEndsTheStartAsNotRunning) {
  audio->system_output().fail_next_start(fake::StartFault::PlayHangs);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto started = core::JoinHandle<PipelineResult<std::unique_ptr<AudioPipelineHandle>>>::spawn(
      start_audio_pipeline(config, services, stop));
  // The stream is built before it is played, so a count of one means that the start has reached or
  // is about to reach the hanging call.
  ASSERT_TRUE(testing::wait_until([&] { return audio->system_output().streams_built() == 1; }));
  stop->store(true);
  ASSERT_TRUE(core::Runtime::global().block_on(started.wait_for(5s), 6s).value_or(false));
  auto result = started.take_value();
  ASSERT_TRUE(result && !*result);
  EXPECT_EQ(result->error().kind, Kind::NotRunning);
  // The start returned without waiting for the hanging call; this frees its thread for TearDown.
  audio->system_output().release_hung_starts();
  EXPECT_TRUE(sources_stopped());
}

// One handle goes through two faults: one that ends its source for good and one that leads to a
// reconnect.
TEST_F(AudioPipelineTest, SourceFailuresReachTheEventChannel) {
  config.mode = AsrMode::Batch;
  auto handle = start();
  ASSERT_TRUE(handle);
  auto& h = **handle;
  // Audio the backend cannot accept is not worth a reconnect: the capture failure itself.
  platform::audio::StreamFault fault;
  fault.kind = platform::audio::StreamFault::Kind::InvalidPcm;
  fault.message = "odd bytes";
  audio->system_output().fail(fault);
  // Kept outside the lambda, because receiving takes the event out of the channel and a later poll
  // would not find it again.
  std::optional<CaptureEvent> event;
  ASSERT_TRUE(testing::wait_until([&] {
    auto got = h.events.try_receive();
    if (got.item) event = std::move(got.item);
    return event.has_value();
  }));
  auto& failure = std::get<SourceFailureEvent>(*event);
  EXPECT_EQ(failure.reason, CaptureFailureKind::of(CaptureFailureTag::InvalidSystemPcm));
  // The failed source stopped; the microphone goes on.
  ASSERT_TRUE(testing::wait_until([&] { return audio->system_output().streams_running() == 0; }));
  // The mark is taken after the system stream has ended, so the growth, 3200 bytes or 0.1 s, can
  // come only from the microphone.
  auto before = kept(h);
  ASSERT_TRUE(testing::wait_until([&] { return kept(h) > before + 3200; }));

  // A lost microphone is reopened by source recovery; the relay hears that it reconnects.
  audio->microphone().fail({platform::audio::StreamFault::Kind::Stream, {}, {}, "unplugged"});
  // A separate variable, so the first event cannot satisfy the second wait.
  std::optional<CaptureEvent> mic_event;
  ASSERT_TRUE(testing::wait_until([&] {
    auto got = h.events.try_receive();
    if (got.item) mic_event = std::move(got.item);
    return mic_event.has_value();
  }));
  auto& change = std::get<SourceStateChanged>(*mic_event);
  EXPECT_EQ(change.input, CaptureInput::Microphone);
  EXPECT_EQ(change.state, SourceState::Reconnecting);
}

// Changes a device can recover from by itself: audio must go on growing and no event may be sent.
TEST_F(AudioPipelineTest, RateChangesAndStallsDoNotStopCapture) {
  config.mode = AsrMode::Batch;
  auto handle = start();
  ASSERT_TRUE(handle);
  auto& h = **handle;
  ASSERT_TRUE(testing::wait_until([&] { return kept(h) > 8000; }));
  // From 44100 to 48000 Hz in a running stream. The growth of 16000 bytes asked for below is half
  // a second of kept audio.
  audio->system_output().change_rate(48000);
  auto before = kept(h);
  ASSERT_TRUE(testing::wait_until([&] { return kept(h) > before + 16000; }));
  // A stalled source delivers nothing but reports no fault, so the mix must not wait for it.
  audio->system_output().stall(true);
  before = kept(h);
  // With the system audio silent the microphone is kept alone.
  ASSERT_TRUE(testing::wait_until([&] { return kept(h) > before + 16000; }));
  audio->system_output().stall(false);
  EXPECT_TRUE(h.events.try_receive().item == std::nullopt);
}

// Shows the two stages of the shutdown: waiting for the join limit, then aborting what has not
// ended.
TEST_F(AudioPipelineTest, ShutdownAbortsALoopThatIgnoresTheStopSignal) {
  testing::LogCapture logs;
  // Built by hand without a pipeline, so the test decides how each task behaves.
  AudioPipelineHandle handle;
  handle.limits.task_join = 100ms;
  handle.limits.abort_grace = 1s;
  auto clock = std::make_shared<testing::RecordingArchiveClock>(CaptureOrigin{MonoClock::now(), 0});
  handle.archive_clock = clock;
  // Sleeps for an hour and never looks at the stop flag. The lambda captures nothing, so the
  // coroutine does not depend on the temporary lambda object.
  handle.dsp = core::JoinHandle<>::spawn([]() -> core::Task<void> { co_await core::sleep_for(1h); }());
  // Ends at once, which is why the log line below says true for `asr` and false for `dsp`.
  handle.asr = core::JoinHandle<>::spawn([]() -> core::Task<void> { co_return; }());
  auto began = MonoClock::now();
  ASSERT_TRUE(core::Runtime::global().block_on(shutdown_audio_pipeline(handle), 10s));
  auto took = MonoClock::now() - began;
  // The loop is given the full join limit before it is aborted.
  EXPECT_GE(took, 100ms);
  EXPECT_LT(took, 3s);  // far below a second join limit
  EXPECT_EQ(handle.dsp.end(), core::TaskEnd::Aborted);
  // A shutdown that needed an abort leaves the clock unsealed.
  EXPECT_TRUE(clock->unsealed.load());
  EXPECT_EQ(logs.count("[pipeline] shutdown required cancellation; retaining captured buffers dsp=false asr=true "
                       "consumer=true"),
            1u);
}

// Without a shutdown the handle's destructor alone has to stop the clock, the tasks and the
// sources.
TEST_F(AudioPipelineTest, DroppingAHandleTearsEverythingDown) {
  auto handle = start();
  ASSERT_TRUE(handle);
  // Taken before the reset, which destroys the handle; the copied task handles still refer to the
  // same tasks and can be waited on afterwards.
  auto clock = clocks->opened;
  auto loop = (*handle)->dsp;
  auto session = (*handle)->asr;
  handle->reset();
  // Checked without polling: the clock must be marked by the time the reset returns, while the
  // tasks below may take a little longer.
  EXPECT_TRUE(clock->unsealed.load());
  EXPECT_TRUE(clock->stopped.load());
  ASSERT_TRUE(core::Runtime::global().block_on(loop.wait_for(5s), 6s).value_or(false));
  // Aborted, or ended on its own when the loop's queue closed first.
  ASSERT_TRUE(core::Runtime::global().block_on(session.wait_for(5s), 6s).value_or(false));
  EXPECT_TRUE(sources_stopped());
}

}  // namespace
}  // namespace quorvil::capture
