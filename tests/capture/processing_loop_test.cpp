/*
 * Drives the processing loop as a task on the global runtime and judges it by what it keeps, what
 * it logs and how it ends. LoopRun wires the queues and starts the task; blocks go in through its
 * senders and come out in the kept PCM. The loop runs alongside the tests, so they poll with a
 * time limit before checking a result. A block of 160 samples at 16 kHz lasts 10 ms and is kept as
 * 320 bytes, and a paired microphone and system block also give 320 bytes together.
 */
#include "capture/processing_loop.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/wait.h"

namespace quorvil::capture {
namespace {

using namespace std::chrono_literals;

CaptureChunk block(std::size_t n, float value = 0.0f) {
  CaptureChunk chunk;
  chunk.samples.assign(n, value);
  chunk.sample_rate = 16000;
  chunk.captured_at = MonoClock::now();
  chunk.stream_id = 1;
  chunk.generation = 1;
  return chunk;
}

// A loop over real queues, as the pipeline wires it.
struct LoopRun {
  CaptureSender mic;
  CaptureSender system;
  StopSender stop;
  std::shared_ptr<KeptPcm> kept = std::make_shared<KeptPcm>();
  std::shared_ptr<SharedOptionalInstant> last_system = std::make_shared<SharedOptionalInstant>();
  std::shared_ptr<std::atomic<bool>> paused = std::make_shared<std::atomic<bool>>(false);
  LiveAudioReceiver live_rx;
  core::JoinHandle<void> task;

  LoopRun(bool mic_enabled, bool system_enabled, MonoClock::duration status_interval = 30s, bool live = false) {
    // One doorbell serves all three queues, so the loop can sleep on a single bell and still wake
    // for either source or for the stop signal.
    auto bell = std::make_shared<core::Doorbell>();
    ProcessingLoopSetup setup;
    CaptureReceiver mic_rx, system_rx;
    StopReceiver stop_rx;
    std::tie(mic, mic_rx) = make_capture_queue(bell);
    std::tie(system, system_rx) = make_capture_queue(bell);
    std::tie(stop, stop_rx) = core::make_bounded_queue<StopSignal>(1, bell);
    setup.params.microphone_rate = 16000;
    setup.params.system_rate = 16000;
    setup.params.microphone_enabled = mic_enabled;
    setup.params.system_enabled = system_enabled;
    setup.params.status_interval = status_interval;
    setup.outputs.kept_pcm = kept;
    setup.outputs.last_audible = std::make_shared<SharedInstant>(MonoClock::now());
    setup.outputs.last_system_audio = last_system;
    if (live) {
      auto [tx, rx] = core::make_bounded_queue<LiveAudioChunk>(kLiveAudioCapacity);
      setup.outputs.live = LiveAudioOutput{std::move(tx), std::make_shared<std::atomic<bool>>(true), {}, {}, false};
      live_rx = std::move(rx);
    }
    setup.microphone = std::move(mic_rx);
    setup.system = std::move(system_rx);
    setup.stop = std::move(stop_rx);
    setup.paused = paused;
    // The setup is moved into the task, so it must be complete by now; afterwards the test reaches
    // the loop only through the members above.
    task = core::JoinHandle<>::spawn(run_processing_loop(std::move(setup)));
  }
  ~LoopRun() {
    // Aborting and then waiting keeps a loop from outliving its run, also in tests that already
    // saw it end. The outer limit is a second longer than the inner one, so that the inner wait
    // answers first.
    task.abort();
    (void)core::Runtime::global().block_on(task.wait_for(5s), 6s);
  }

  std::size_t kept_bytes() { return kept->size(); }
  bool ended(std::chrono::milliseconds limit = 10s) {
    return core::Runtime::global().block_on(task.wait_for(limit), limit + 1s).value_or(false);
  }
};

TEST(ProcessingLoopTest, KeepsWhatArrivesAndEndsWhenBothQueuesClose) {
  testing::LogCapture logs;
  LoopRun run(true, true);
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(run.mic.try_send(block(160, 0.1f)));
    ASSERT_TRUE(run.system.try_send(block(160, 0.2f)));
  }
  // Ten pairs of 160 samples at two bytes each make 3200 bytes; unpaired, the twenty blocks would
  // give 6400.
  ASSERT_TRUE(testing::wait_until([&] { return run.kept_bytes() == 3200; }));
  EXPECT_TRUE(run.last_system->get().has_value());
  run.mic.reset();
  run.system.reset();
  ASSERT_TRUE(run.ended());
  EXPECT_EQ(run.task.end(), core::TaskEnd::Completed);
  EXPECT_EQ(logs.count("[pipeline:dsp] mic channel closed"), 1u);
  EXPECT_EQ(logs.count("[pipeline:dsp] loopback channel closed"), 1u);
  EXPECT_EQ(logs.count("AEC not compiled in (webrtc-aec feature disabled), running without echo cancellation"), 1u);
}

TEST(ProcessingLoopTest, ALoneBlockIsProcessedOnceItsPartnerIsLateWithoutNewInput) {
  LoopRun run(true, true);
  ASSERT_TRUE(run.mic.try_send(block(160, 0.1f)));
  // Nothing else arrives: the loop wakes by itself when the block is 81 ms old.
  ASSERT_TRUE(testing::wait_until([&] { return run.kept_bytes() == 320; }));
}

TEST(ProcessingLoopTest, APartnerThatComesWhileABlockWaitsIsPairedWithIt) {
  LoopRun run(true, true);
  // Captured far ahead, so that the waiting block is not due alone while the test runs.
  const auto ahead = MonoClock::now() + 1h;
  auto mic = block(160, 0.1f);
  mic.captured_at = ahead;
  ASSERT_TRUE(run.mic.try_send(std::move(mic)));
  // An empty queue shows that the loop has taken the microphone block and holds it; without this
  // wait both blocks could arrive together.
  ASSERT_TRUE(testing::wait_until([&] { return run.mic.size() == 0; }));
  auto system = block(160, 0.2f);
  system.captured_at = ahead;
  ASSERT_TRUE(run.system.try_send(std::move(system)));
  ASSERT_TRUE(testing::wait_until([&] { return run.kept_bytes() > 0; }));
  EXPECT_EQ(run.kept_bytes(), 320u);  // one pair, not two lone blocks
}

TEST(ProcessingLoopTest, TheStopSignalFlushesPendingLiveAudioAndEnds) {
  testing::LogCapture logs;
  LoopRun run(true, false, 30s, true);
  // 1500 samples give 3000 bytes, too few to go out as a live chunk on their own: the log reports
  // none sent, and the same 3000 bytes come out with the flush.
  ASSERT_TRUE(run.mic.try_send(block(1500, 0.1f)));
  ASSERT_TRUE(testing::wait_until([&] { return run.kept_bytes() == 3000; }));
  ASSERT_TRUE(run.stop.try_send(StopSignal{}));
  ASSERT_TRUE(run.ended());
  auto last = run.live_rx.try_receive();
  ASSERT_TRUE(last.item);
  EXPECT_EQ(last.item->pcm.size(), 3000u);
  EXPECT_EQ(logs.count("[pipeline:dsp] stop signal received (iterations=1, asr_chunks_sent=0)"), 1u);
}

TEST(ProcessingLoopTest, BlocksQueuedBeforeTheStopSignalAreKeptPairedOrAlone) {
  LoopRun run(true, true);
  // Queued without waking the loop, as a source queues between its wake-ups; the last
  // microphone block's partner never comes.
  const auto captured = MonoClock::now();
  for (int i = 0; i < 4; ++i) {
    auto mic = block(160, 0.1f);
    mic.captured_at = captured + i * 10ms;
    ASSERT_TRUE(run.mic.try_send(std::move(mic), false));
    if (i == 3) break;
    auto system = block(160, 0.2f);
    system.captured_at = captured + i * 10ms;
    ASSERT_TRUE(run.system.try_send(std::move(system), false));
  }
  // This send does ring the bell. The seven queued blocks still have to be worked off before the
  // loop ends: three pairs and one lone block make 1280 bytes.
  ASSERT_TRUE(run.stop.try_send(StopSignal{}));
  ASSERT_TRUE(run.ended());
  EXPECT_EQ(run.kept_bytes(), 4u * 320u);
}

TEST(ProcessingLoopTest, ADroppedStopSenderStopsTheLoopToo) {
  LoopRun run(true, true);
  run.stop.reset();
  ASSERT_TRUE(run.ended());
  EXPECT_EQ(run.task.end(), core::TaskEnd::Completed);
}

TEST(ProcessingLoopTest, StatusLinesComeAtTheirIntervalAndReadMinus120OnSilence) {
  testing::LogCapture logs;
  LoopRun run(true, true, 1ms);
  // Each poll sends more silence, so the loop has something to measure; a full queue does no harm
  // here, so the results are ignored.
  ASSERT_TRUE(testing::wait_until([&] {
    (void)run.mic.try_send(block(160));
    (void)run.system.try_send(block(160));
    return logs.count("[pipeline:dsp] status:") >= 2;
  }));
  auto line = logs.matching("[pipeline:dsp] status:").back().text;
  // The logarithm of a zero level is not finite, so silence reads as the floor of -120.
  EXPECT_NE(line.find("levels=mic=-120.0dBFS, loopback=-120.0dBFS, mixed=-120.0dBFS"), std::string::npos) << line;
}

TEST(ProcessingLoopTest, APausedCaptureKeepsNothingButEmptiesItsQueues) {
  LoopRun run(true, false);
  run.paused->store(true);
  for (int i = 0; i < 300; ++i) {
    // try_send can fail on a full queue, so each block is retried until the paused loop has made
    // room for it.
    ASSERT_TRUE(testing::wait_until([&] { return run.mic.try_send(block(160, 0.3f)).has_value(); }));
  }
  ASSERT_TRUE(testing::wait_until([&] { return run.mic.size() == 0; }));
  EXPECT_EQ(run.kept_bytes(), 0u);
  run.paused->store(false);
  ASSERT_TRUE(run.mic.try_send(block(160, 0.3f)));
  // Exactly one block is kept after the pause, so none of the 300 was held back to be kept later.
  ASSERT_TRUE(testing::wait_until([&] { return run.kept_bytes() == 320; }));
}

}  // namespace
}  // namespace quorvil::capture
