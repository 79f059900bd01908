/*
 * Drives a ProcessingCore by hand, with no devices and no loop thread. A test offers blocks
 * through accept, then calls process_ready with a time it makes up, and reads the outcome from the
 * kept audio, the counters, the live queue, the events and the archive clock. The optional outputs
 * must be added to the harness before the core is built, because the core is given them at
 * construction. Pairing and timing therefore depend on the instants in the blocks and not on how
 * fast the test runs.
 */
#include "capture/processing_core.h"

#include <gtest/gtest.h>

#include "storage/file_system_seam.h"

#include "support/capture_fakes.h"
#include "support/log_capture.h"

namespace quorvil::capture {
namespace {

using namespace std::chrono_literals;

// A fixed instant that the tests step forward themselves. It lies well above zero, so a time
// before it, such as the capture origin one second earlier, is still valid.
const MonoInstant kStart = MonoInstant(std::chrono::hours(100));

CaptureChunk block(std::size_t n, std::uint32_t rate, MonoInstant at, float value = 0.25f, std::uint64_t stream = 1) {
  CaptureChunk chunk;
  chunk.samples.assign(n, value);
  chunk.sample_rate = rate;
  chunk.captured_at = at;
  chunk.stream_id = stream;
  chunk.generation = 1;
  return chunk;
}

// Holds the receiving ends of the queues next to the outputs, so they stay open while the core
// sends into them.
struct Harness {
  ProcessingParams params;
  ProcessingOutputs outputs;
  std::optional<LiveAudioReceiver> live_rx;
  CaptureEventReceiver events;
  std::shared_ptr<testing::RecordingArchiveClock> clock;

  explicit Harness(bool mic = true, bool system = true, std::uint32_t rate = 48000) {
    params.microphone_enabled = mic;
    params.system_enabled = system;
    params.microphone_rate = rate;
    params.system_rate = rate;
    outputs.kept_pcm = std::make_shared<KeptPcm>();
    outputs.last_audible = std::make_shared<SharedInstant>(kStart);
    outputs.last_system_audio = std::make_shared<SharedOptionalInstant>();
  }
  // A small capacity lets a test fill the queue with a few chunks. The event queue made here
  // belongs to the live output and is separate from outputs.events, which the storage failure test
  // sets.
  void with_live(std::size_t capacity = kLiveAudioCapacity) {
    auto [tx, rx] = core::make_bounded_queue<LiveAudioChunk>(capacity);
    auto [etx, erx] = core::make_bounded_queue<CaptureEvent>(kPipelineEventCapacity);
    outputs.live = LiveAudioOutput{std::move(tx), std::make_shared<std::atomic<bool>>(true), {}, std::move(etx), true};
    live_rx = std::move(rx);
    events = std::move(erx);
  }
  void with_clock() {
    // The origin lies one second before kStart, so the capture counts as already running when the
    // first block arrives.
    clock = std::make_shared<testing::RecordingArchiveClock>(CaptureOrigin{kStart - 1s, 1'700'000'000'000});
    outputs.archive_clock = clock;
  }
  std::size_t kept() const { return outputs.kept_pcm->size(); }
};

// Keeps both clocks in step: kStart is 1700000000000 in Unix milliseconds, and kStart + 30ms is 30
// more.
LoopNow at(MonoInstant mono) { return {mono, 1'700'000'000'000 + std::chrono::duration_cast<std::chrono::milliseconds>(mono - kStart).count()}; }

// Each turn brings 480 frames at 48 kHz from both sources, which is 10 ms. Mixed to one channel at
// 16 kHz that is 160 frames or 320 bytes, and 100 turns give 32000.
TEST(ProcessingCoreTest, OneSecondOfTwoSourceAudioKeeps32000Bytes) {
  Harness h;
  ProcessingCore core(h.params, h.outputs);
  for (int i = 1; i <= 100; ++i) {
    auto t = kStart + i * 10ms;
    core.accept(CaptureInput::Microphone, block(480, 48000, t));
    core.accept(CaptureInput::System, block(480, 48000, t));
    core.process_ready(at(t));
  }
  EXPECT_EQ(h.kept(), 32000u);
  EXPECT_EQ(core.counters().iterations, 100u);
  EXPECT_EQ(core.counters().missing_system, 0u);
  EXPECT_EQ(core.counters().microphone_events, 100u);
}

TEST(ProcessingCoreTest, BlocksPairWithinEightyOneMilliseconds) {
  struct Case {
    std::chrono::microseconds apart;
    bool paired;
  };
  // 80.9 ms apart still pairs and 81 ms does not, so the limit is exclusive. A pair is one
  // iteration of 320 bytes; two lone blocks are two iterations, each counting the other source as
  // missing.
  for (auto c : {Case{80900us, true}, Case{81000us, false}, Case{0us, true}}) {
    SCOPED_TRACE(c.apart.count());
    Harness h(true, true, 16000);
    ProcessingCore core(h.params, h.outputs);
    core.accept(CaptureInput::Microphone, block(160, 16000, kStart));
    core.accept(CaptureInput::System, block(160, 16000, kStart + c.apart));
    // One second on, both blocks are older than the pairing limit, so nothing is held back and the
    // counts are final.
    core.process_ready(at(kStart + 1s));
    EXPECT_EQ(core.counters().iterations, c.paired ? 1u : 2u);
    EXPECT_EQ(h.kept(), c.paired ? 320u : 640u);
    EXPECT_EQ(core.counters().missing_system, c.paired ? 0u : 1u);
    EXPECT_EQ(core.counters().missing_microphone, c.paired ? 0u : 1u);
  }
}

TEST(ProcessingCoreTest, ALateSystemBlockLeavesTheMicrophoneAloneOnce81MsOld) {
  Harness h(true, true, 16000);
  ProcessingCore core(h.params, h.outputs);
  core.accept(CaptureInput::Microphone, block(160, 16000, kStart));
  auto wait = core.process_ready(at(kStart + 30ms));
  ASSERT_TRUE(wait);
  // The returned wait is the time left until the block is 81 ms old: 81 - 30 = 51. An empty
  // result, as below, means no block is waiting.
  EXPECT_EQ(*wait, 51ms);
  EXPECT_EQ(core.counters().iterations, 0u);
  EXPECT_FALSE(core.process_ready(at(kStart + 81ms)));
  EXPECT_EQ(core.counters().iterations, 1u);
  EXPECT_EQ(core.counters().missing_system, 1u);
  // The system block 100 ms later is alone too.
  core.accept(CaptureInput::System, block(160, 16000, kStart + 100ms));
  core.process_ready(at(kStart + 200ms));
  EXPECT_EQ(core.counters().missing_microphone, 1u);
}

TEST(ProcessingCoreTest, ALoneSourceIsProcessedAtOnceAndMixedAt70Percent) {
  for (bool mic_only : {true, false}) {
    Harness h(mic_only, !mic_only, 16000);
    // The filter has to be nearly out of the way, because the result is compared with the
    // unfiltered tone.
    h.params.highpass_hz = 1.0f;  // near-transparent at 1 kHz
    ProcessingCore core(h.params, h.outputs);
    std::vector<float> tone(1600);
    // The step is 2 pi / 16 per sample, so one cycle takes 16 samples, which is 1 kHz at 16 kHz.
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * static_cast<float>(std::sin(i * 0.39269908));
    auto chunk = block(1600, 16000, kStart);
    chunk.samples = tone;
    core.accept(mic_only ? CaptureInput::Microphone : CaptureInput::System, std::move(chunk));
    core.process_ready(at(kStart));  // not 81 ms old: nothing to wait for with one source
    ASSERT_EQ(h.kept(), 3200u);
    const auto bytes = h.outputs.kept_pcm->read_all().value();
    auto sample = [&](std::size_t i) { return static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8); };
    // Sample 1500 is the 12th of its 16-sample cycle, where the sine is -1. The tone is -0.5 there
    // and about -0.35 is expected: the 70 percent applies even with no second source.
    EXPECT_NEAR(sample(1500) / 32767.0, 0.7 * tone[1500], 0.01);
    // A source that is switched off is not counted as missing.
    EXPECT_EQ(core.counters().missing_system, 0u);
    EXPECT_EQ(core.counters().missing_microphone, 0u);
  }
}

TEST(ProcessingCoreTest, LiveChunksAre8000BytesTimedAndNumberedByArchiveFrame) {
  Harness h(true, false, 16000);
  h.with_live();
  h.with_clock();
  ProcessingCore core(h.params, h.outputs);
  // 300 ms in one block: one 250 ms chunk, 50 ms pending.
  core.accept(CaptureInput::Microphone, block(4800, 16000, kStart));
  core.process_ready(at(kStart));
  auto first = h.live_rx->try_receive();
  ASSERT_TRUE(first.item);
  // 250 ms at 16 kHz are 4000 frames of two bytes. The block holds 9600 bytes, so 1600 stay
  // pending for the next chunk.
  EXPECT_EQ(first.item->pcm.size(), 8000u);
  // The block's instant marks its end. The chunk ends 800 frames, or 50 ms, before that, so its
  // time is 50 ms earlier.
  EXPECT_EQ(first.item->captured_at_ms, 1'700'000'000'000u - 50);
  EXPECT_EQ(first.item->start_frame, 0u);
  // Counts all frames of the block, including the 800 that have not been sent to the live queue
  // yet.
  EXPECT_EQ(h.clock->frame_counter.load(), 4800u);
  EXPECT_EQ(h.clock->last_capture_unix_ms.load(), 1'700'000'000'000u);
  EXPECT_EQ(core.counters().asr_chunks_sent, 1u);
  auto observations = h.clock->observations();
  ASSERT_EQ(observations.size(), 1u);
  EXPECT_EQ(observations[0].first_frame, 0u);
  EXPECT_EQ(observations[0].frames, 4800u);
  // 300 ms in 15 windows makes 20 ms for each.
  EXPECT_EQ(observations[0].facts.windows.size(), 15u);
  ASSERT_TRUE(observations[0].facts.windows[0].microphone_after_processing);
}

TEST(ProcessingCoreTest, TheStopSendsPendingLiveBytesAsOneShortChunk) {
  Harness h(true, false, 16000);
  h.with_live();
  ProcessingCore core(h.params, h.outputs);
  // 1500 frames are 3000 bytes, short of the 8000 a full chunk needs, so nothing is sent until
  // flush_live.
  core.accept(CaptureInput::Microphone, block(1500, 16000, kStart));
  core.process_ready(at(kStart));
  EXPECT_FALSE(h.live_rx->try_receive().item);
  core.flush_live();
  auto last = h.live_rx->try_receive();
  ASSERT_TRUE(last.item);
  EXPECT_EQ(last.item->pcm.size(), 3000u);
  // The chunk reaches to the end of the block, so nothing is subtracted from the block's time.
  EXPECT_EQ(last.item->captured_at_ms, 1'700'000'000'000u);
  // Frame numbers come from the archive clock, and this harness has none.
  EXPECT_FALSE(last.item->start_frame);
}

TEST(ProcessingCoreTest, AFullLiveQueueDropsLiveTranscriptionOnceAndCaptureGoesOn) {
  testing::LogCapture logs;
  Harness h(true, false, 16000);
  h.with_live(2);
  // Keeps its own share of the flag, so it can be checked whatever the core does with its live
  // output.
  auto active = h.outputs.live->active;
  ProcessingCore core(h.params, h.outputs);
  for (int i = 0; i < 10; ++i) {
    // 4000 frames make exactly one chunk per block. With room for two and nobody receiving, the
    // third send finds the queue full.
    core.accept(CaptureInput::Microphone, block(4000, 16000, kStart + i * 250ms));
    core.process_ready(at(kStart + i * 250ms));
  }
  // All ten blocks of 8000 bytes are kept, including those that arrive after live transcription
  // has been given up.
  EXPECT_EQ(h.kept(), 80000u);
  EXPECT_EQ(core.counters().asr_chunks_sent, 2u);
  EXPECT_FALSE(core.live_connected());
  EXPECT_FALSE(active->load());
  EXPECT_EQ(logs.count("[pipeline:dsp] live ASR queue unavailable; local capture continues batch_fallback=true"), 1u);
  auto event = h.events.try_receive();
  ASSERT_TRUE(event.item);
  EXPECT_TRUE(std::get<LiveAsrUnavailable>(*event.item).batch_fallback);
  // Seven more blocks follow the failed send, but the event is sent once and not again for each of
  // them.
  EXPECT_FALSE(h.events.try_receive().item);
}

TEST(ProcessingCoreTest, StatusLineOverSilenceReadsMinus120) {
  testing::LogCapture logs;
  Harness h(true, true, 16000);
  h.params.status_interval = 30s;
  ProcessingCore core(h.params, h.outputs);
  core.accept(CaptureInput::Microphone, block(160, 16000, kStart, 0.0f));
  core.accept(CaptureInput::System, block(160, 16000, kStart, 0.0f));
  core.process_ready(at(kStart));
  // Asked with the real clock just after construction, so the 30 second interval has not passed.
  // write_status writes the line without asking whether it is due.
  EXPECT_FALSE(core.status_due(MonoClock::now()));
  core.write_status(MonoClock::now());
  auto lines = logs.matching("[pipeline:dsp] status:");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text,
            "[pipeline:dsp] status: iterations=1, mic_events=1, loopback_events=1, missing_loopback=0, missing_mic=0, "
            "levels=mic=-120.0dBFS, loopback=-120.0dBFS, mixed=-120.0dBFS, asr_chunks_sent=0, asr_backpressure=0");
}

TEST(ProcessingCoreTest, AFailedObservationStopsObservationsForTheRun) {
  Harness h(true, false, 16000);
  h.with_clock();
  ProcessingCore core(h.params, h.outputs);
  h.clock->refuse.store(true);
  core.accept(CaptureInput::Microphone, block(160, 16000, kStart));
  core.process_ready(at(kStart));
  // The clock would accept observations again from here, so the empty list shows that the core
  // stops offering them after the first refusal.
  h.clock->refuse.store(false);
  core.accept(CaptureInput::Microphone, block(160, 16000, kStart + 10ms));
  core.process_ready(at(kStart + 10ms));
  EXPECT_TRUE(h.clock->observations().empty());
  // Two blocks of 320 bytes: a refused observation costs no audio.
  EXPECT_EQ(h.kept(), 640u);
}

// A disk that fails as a full or failing one does, at the append or at the flush.
struct FailingDisk : storage::FileSystemSeam {
  // An error code left at its default is false, and the call then goes through to the real file
  // system. Each case can so fail the write or the flush alone.
  std::error_code write_error, sync_error;
  std::error_code write(int fd, std::string_view bytes) override {
    return write_error ? write_error : FileSystemSeam::write(fd, bytes);
  }
  std::error_code sync_data(int fd) override { return sync_error ? sync_error : FileSystemSeam::sync_data(fd); }
};

TEST(ProcessingCoreTest, AFailedWriteOrFlushEndsTheCaptureOnceAndKeepsTheAudio) {
  const struct {
    const char* name;
    std::error_code write_error, sync_error;
  } cases[] = {
      {"full disk at the append", std::make_error_code(std::errc::no_space_on_device), {}},
      {"failing disk at the append", std::make_error_code(std::errc::io_error), {}},
      {"failing disk at the flush", {}, std::make_error_code(std::errc::io_error)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(true, false, 16000);
    auto [events_tx, events_rx] = core::make_bounded_queue<CaptureEvent>(8);
    // Storage failures arrive on this queue, which is there without any live output.
    h.outputs.events = events_tx;
    ProcessingCore core(h.params, h.outputs);
    core.accept(CaptureInput::Microphone, block(160, 16000, kStart));
    core.process_ready(at(kStart));
    FailingDisk disk;
    disk.write_error = c.write_error;
    disk.sync_error = c.sync_error;
    {
      // The disk fails only inside this scope. The sync at its end pushes out bytes that may still
      // be held for a batch, so either kind of failure happens while the seam is in place.
      storage::ScopedFileSystemSeam seam(disk);
      core.accept(CaptureInput::Microphone, block(160, 16000, kStart + 10ms));
      core.process_ready(at(kStart + 10ms));
      (void)h.outputs.kept_pcm->sync();
    }
    // More audio after the failure is still kept, in memory.
    core.accept(CaptureInput::Microphone, block(160, 16000, kStart + 20ms));
    core.process_ready(at(kStart + 20ms));
    core.report_storage_failure();
    // The second call must add nothing; the empty receive at the end checks that the failure is
    // told once.
    core.report_storage_failure();
    // Three blocks of 320 bytes: one before the failure, one during it and one after.
    EXPECT_EQ(h.kept(), 960u);
    EXPECT_EQ(h.outputs.kept_pcm->read_all().value().size(), 960u);
    auto first = events_rx.try_receive();
    ASSERT_TRUE(first.item);
    auto* failure = std::get_if<SourceFailureEvent>(&*first.item);
    ASSERT_TRUE(failure);
    // The reason carries the system's error number from whichever step failed, so a full disk and
    // a failing one can be told apart.
    EXPECT_EQ(failure->reason, CaptureFailureKind::storage_write((c.write_error ? c.write_error : c.sync_error).value()));
    EXPECT_EQ(to_json(failure->reason)["kind"], "storage_write");
    EXPECT_FALSE(events_rx.try_receive().item);
  }
}

}  // namespace
}  // namespace quorvil::capture
