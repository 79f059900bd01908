/*
 * Drives push_capture_chunk, the step that passes audio blocks from a source to the capture loop's
 * queue, and checks what arrives. A block is queued, dropped, or, on a closed queue, turned into a
 * failure event on the recovery queue. The tests play both sides in turn: they push as the source,
 * then drain the receiver and read its doorbell as the loop would. A pace object, where a test
 * passes one, spaces out the wake-ups by the length of audio queued.
 */
#include "capture/capture_handoff.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace quorvil::capture {
namespace {

CaptureChunk chunk_of_generation(std::uint64_t generation) {
  CaptureChunk chunk;
  chunk.samples.assign(10, 0.5f);
  chunk.generation = generation;
  chunk.sample_rate = 48000;
  chunk.captured_at = MonoClock::now();
  return chunk;
}

// Holds both ends of both queues, so that a test can act as source and loop, plus the flags a push
// consults.
struct SourceRun {
  // The stored number is twice the generation, plus one once closed: 2 is generation 1 open, 4 is
  // generation 2 open, 5 is generation 2 closed.
  CaptureGeneration generation{2};  // generation 1, open
  std::atomic<bool> stop{false};
  CaptureSender queue;
  CaptureReceiver queue_rx;
  CaptureEventSender recovery;
  CaptureEventReceiver recovery_rx;
  // Capacity counts blocks here, not audio time, so a test fixes how many pushes fit: with 2, the
  // third block finds the queue full.
  explicit SourceRun(std::size_t capacity = 4) {
    std::tie(queue, queue_rx) = core::make_bounded_queue<CaptureChunk>(capacity);
    std::tie(recovery, recovery_rx) = core::make_bounded_queue<CaptureEvent>(8);
  }
};

TEST(CaptureHandoffTest, BlocksOfAnotherGenerationOrAClosedCaptureAreDroppedSilently) {
  SourceRun run;
  push_capture_chunk(CaptureInput::Microphone, run.queue, chunk_of_generation(1), run.generation, run.stop,
                     run.recovery);
  EXPECT_EQ(run.queue_rx.size(), 1u);
  run.generation.store(4);  // advanced to generation 2
  push_capture_chunk(CaptureInput::Microphone, run.queue, chunk_of_generation(1), run.generation, run.stop,
                     run.recovery);
  run.generation.store(5);  // generation 2, closed
  // The block's generation matches this time, so only the closed mark can keep it out; the queue
  // still holds just the first block.
  push_capture_chunk(CaptureInput::Microphone, run.queue, chunk_of_generation(2), run.generation, run.stop,
                     run.recovery);
  EXPECT_EQ(run.queue_rx.size(), 1u);
  EXPECT_FALSE(run.stop.load());
  EXPECT_FALSE(run.recovery_rx.try_receive().item);
}

TEST(CaptureHandoffTest, TheCaptureQueueHoldsItsSpanOfAudioWhateverTheBlocksLengths) {
  struct Case {
    std::size_t samples;
    std::uint32_t rate;
    std::size_t fit;  // blocks in kCaptureQueueSpan
  };
  const auto span_ms = std::chrono::duration_cast<std::chrono::milliseconds>(kCaptureQueueSpan).count();
  // Block length is samples over rate: 480 at 48000 and 160 at 16000 are both 10 ms, 2880 at 48000
  // is 60 ms. The span divided by that length is the number that must fit, whatever the sample
  // count.
  for (const Case& c : {Case{480, 48000, static_cast<std::size_t>(span_ms / 10)},
                        Case{2880, 48000, static_cast<std::size_t>(span_ms / 60)},
                        Case{160, 16000, static_cast<std::size_t>(span_ms / 10)}}) {
    SCOPED_TRACE(std::to_string(c.samples) + " at " + std::to_string(c.rate));
    auto [queue, queue_rx] = make_capture_queue();
    auto block = [&] {
      CaptureChunk chunk = chunk_of_generation(1);
      chunk.samples.assign(c.samples, 0.5f);
      chunk.sample_rate = c.rate;
      return chunk;
    };
    for (std::size_t i = 0; i < c.fit; ++i) ASSERT_TRUE(queue.try_send(block(), false)) << i;
    EXPECT_EQ(queue.try_send(block(), false).error(), core::SendError::Full);
    ASSERT_TRUE(queue_rx.try_receive().item);
    EXPECT_TRUE(queue.try_send(block(), false));
    EXPECT_EQ(queue.try_send(block(), false).error(), core::SendError::Full);
  }
}

// A loop that lags by the queue's whole span loses audio, not the recording: the blocks that
// find it full are dropped without stopping the run, and the first that gets in again starts a
// new stream, which the rest of the source's stream follows.
TEST(CaptureHandoffTest, AFullQueueDropsBlocksAndTheCaptureGoesOnAsANewStreamAfterTheGap) {
  testing::LogCapture logs;
  SourceRun run(2);
  HandoffPace pace;
  auto ten_ms = [](std::uint64_t stream) {
    CaptureChunk chunk = chunk_of_generation(1);
    chunk.samples.assign(480, 0.5f);
    chunk.stream_id = stream;
    return chunk;
  };
  // Taking the number from next_stream_id puts it below the numbers handed out later, which the
  // greater-than check on the new stream relies on.
  const std::uint64_t own = next_stream_id();
  // There is room for 2 blocks, so of the 5 pushed 3 are dropped: 30 ms at 10 ms each, the lost_ms
  // value checked below. The warning appears once, not per dropped block.
  for (int i = 0; i < 5; ++i) {
    push_capture_chunk(CaptureInput::System, run.queue, ten_ms(own), run.generation, run.stop, run.recovery, &pace);
  }
  EXPECT_FALSE(run.stop.load());
  EXPECT_FALSE(run.recovery_rx.try_receive().item);
  EXPECT_EQ(logs.matching("[pipeline:device] capture queue full; dropping audio until it has room").size(), 1u);
  EXPECT_TRUE(logs.matching("capture queue has room again").empty());
  for (int i = 0; i < 2; ++i) EXPECT_EQ(run.queue_rx.try_receive().item->stream_id, own);

  // Both pushes still carry the old number. It is replaced on the way in, and stays replaced for
  // the second block, though that one met no full queue.
  push_capture_chunk(CaptureInput::System, run.queue, ten_ms(own), run.generation, run.stop, run.recovery, &pace);
  push_capture_chunk(CaptureInput::System, run.queue, ten_ms(own), run.generation, run.stop, run.recovery, &pace);
  const auto after_gap = run.queue_rx.try_receive().item->stream_id;
  EXPECT_GT(after_gap, own);
  EXPECT_EQ(run.queue_rx.try_receive().item->stream_id, after_gap);
  auto lost = logs.matching("[pipeline:device] capture queue has room again; audio lost");
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_NE(lost[0].text.find("input=System"), std::string::npos) << lost[0].text;
  EXPECT_NE(lost[0].text.find("lost_ms=30"), std::string::npos) << lost[0].text;
  // A stream the source opens afterwards keeps its own number.
  const std::uint64_t reopened = next_stream_id();
  push_capture_chunk(CaptureInput::System, run.queue, ten_ms(reopened), run.generation, run.stop, run.recovery,
                     &pace);
  EXPECT_EQ(run.queue_rx.try_receive().item->stream_id, reopened);
  EXPECT_FALSE(run.stop.load());
  EXPECT_FALSE(run.recovery_rx.try_receive().item);
}

TEST(CaptureHandoffTest, AClosedQueueReportsClosedForItsInput) {
  SourceRun run;
  // Unlike a full queue, a closed one is a failure of the run: the next push sends an event naming
  // the input to the recovery queue.
  run.queue_rx.close();
  push_capture_chunk(CaptureInput::Microphone, run.queue, chunk_of_generation(1), run.generation, run.stop,
                     run.recovery);
  auto report = run.recovery_rx.try_receive();
  ASSERT_TRUE(report.item);
  EXPECT_EQ(std::get<SourceFailureEvent>(*report.item).reason,
            CaptureFailureKind::queue_closed(CaptureInput::Microphone));
}

// Whether the receiver's doorbell was rung since it was last taken.
bool rang(const CaptureReceiver& queue) {
  // Waiting zero milliseconds makes this a poll, and a ring seen is used up, so asking twice gives
  // false the second time. The ten seconds only bound the call; running out counts as not rung.
  return core::Runtime::global().block_on(queue.doorbell()->wait_for(std::chrono::milliseconds(0)),
                                          std::chrono::seconds(10)).value_or(false);
}

TEST(CaptureHandoffTest, APacedSourceWakesTheLoopOncePerHandoffSpanOfAudio) {
  SourceRun run(64);
  HandoffPace pace;
  auto ten_ms = [] {
    CaptureChunk chunk = chunk_of_generation(1);
    chunk.samples.assign(480, 0.5f);  // 10 ms at 48 kHz
    return chunk;
  };
  const int span_blocks = static_cast<int>(kHandoffWakeSpan / std::chrono::milliseconds(10));
  // The second round starts with the first round's blocks still queued, so it shows that a wake-up
  // restarts the count without the queue being drained.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < span_blocks - 1; ++i) {
      push_capture_chunk(CaptureInput::System, run.queue, ten_ms(), run.generation, run.stop, run.recovery, &pace);
    }
    EXPECT_FALSE(rang(run.queue_rx)) << round;
    push_capture_chunk(CaptureInput::System, run.queue, ten_ms(), run.generation, run.stop, run.recovery, &pace);
    EXPECT_TRUE(rang(run.queue_rx)) << round;
  }
  EXPECT_EQ(run.queue_rx.size(), static_cast<std::size_t>(2 * span_blocks));  // every block was queued
  // Unpaced, every block wakes it.
  push_capture_chunk(CaptureInput::System, run.queue, ten_ms(), run.generation, run.stop, run.recovery);
  EXPECT_TRUE(rang(run.queue_rx));
}

// The loop woken by one source takes the other's queue too: that source's span starts again
// with its next block, so the two sources do not wake the loop in turn.
TEST(CaptureHandoffTest, ASourceWhoseQueueTheLoopEmptiedCountsItsSpanAfresh) {
  SourceRun run(64);
  HandoffPace pace;
  auto ten_ms = [] {
    CaptureChunk chunk = chunk_of_generation(1);
    chunk.samples.assign(480, 0.5f);
    return chunk;
  };
  const int span_blocks = static_cast<int>(kHandoffWakeSpan / std::chrono::milliseconds(10));
  // Just over half a span, for example 3 of 4 blocks. With the 3 pushed after the drain that makes
  // 6, so a count carried over would ring too early. This part alone must stay below a span, which
  // needs at least 3 blocks per span.
  for (int i = 0; i < span_blocks / 2 + 1; ++i) {
    push_capture_chunk(CaptureInput::System, run.queue, ten_ms(), run.generation, run.stop, run.recovery, &pace);
  }
  while (run.queue_rx.try_receive().item) {
  }
  for (int i = 0; i < span_blocks - 1; ++i) {
    push_capture_chunk(CaptureInput::System, run.queue, ten_ms(), run.generation, run.stop, run.recovery, &pace);
  }
  EXPECT_FALSE(rang(run.queue_rx));
  push_capture_chunk(CaptureInput::System, run.queue, ten_ms(), run.generation, run.stop, run.recovery, &pace);
  EXPECT_TRUE(rang(run.queue_rx));
}

// While the loop has said when it looks next (a block waits for its partner), the sources'
// blocks are queued without waking it; afterwards, and for the queue's closing, they wake it.
TEST(CaptureHandoffTest, TheLoopIsNotWokenBeforeTheTimeItLooksAnyway) {
  SourceRun run(64);
  HandoffPace pace;
  auto whole_span = [] {
    CaptureChunk chunk = chunk_of_generation(1);
    // The span's count has to be in milliseconds: at 48 samples each, a 20 ms span would give 960
    // samples. Each block fills a span by itself, so pacing holds back no ring and only the look
    // time decides.
    chunk.samples.assign(static_cast<std::size_t>(48 * kHandoffWakeSpan.count()), 0.5f);  // at 48 kHz
    return chunk;
  };
  run.queue_rx.looks_by(MonoClock::now() + std::chrono::hours(1));
  push_capture_chunk(CaptureInput::System, run.queue, whole_span(), run.generation, run.stop, run.recovery, &pace);
  EXPECT_FALSE(rang(run.queue_rx));
  run.queue_rx.looks_by(MonoClock::now() - std::chrono::milliseconds(1));
  push_capture_chunk(CaptureInput::System, run.queue, whole_span(), run.generation, run.stop, run.recovery, &pace);
  EXPECT_TRUE(rang(run.queue_rx));
  run.queue_rx.looks_by(std::nullopt);
  push_capture_chunk(CaptureInput::System, run.queue, whole_span(), run.generation, run.stop, run.recovery, &pace);
  EXPECT_TRUE(rang(run.queue_rx));
  EXPECT_EQ(run.queue_rx.size(), 3u);
  // With a look time an hour ahead a push would stay quiet. Dropping the sender rings all the
  // same, so the loop need not wait out the hour to notice the end.
  run.queue_rx.looks_by(MonoClock::now() + std::chrono::hours(1));
  run.queue.reset();
  EXPECT_TRUE(rang(run.queue_rx));
}

TEST(CaptureHandoffTest, OnlyTheFirstReportOfARunIsSent) {
  SourceRun run;
  // The return value tells whether this call sent the event; the second call gives false and
  // queues nothing.
  EXPECT_TRUE(report_source_failure(run.stop, run.recovery, CaptureFailureKind::of(CaptureFailureTag::DeviceStream)));
  EXPECT_FALSE(report_source_failure(run.stop, run.recovery, CaptureFailureKind::of(CaptureFailureTag::DeviceStream)));
  EXPECT_TRUE(run.recovery_rx.try_receive().item);
  EXPECT_FALSE(run.recovery_rx.try_receive().item);
  // Another run has its own stop flag and reports its own first failure.
  std::atomic<bool> other{false};
  // The recovery queue is the same and only the flag is fresh, so it is the flag, not the queue,
  // that limits a run to one report.
  EXPECT_TRUE(report_source_failure(other, run.recovery, CaptureFailureKind::of(CaptureFailureTag::MicrophoneStream)));
}

}  // namespace
}  // namespace quorvil::capture
