// The recorder's batch transcript through the stand-in recorder's tables, with the waits
// shortened: the start's watermarks, the poller, and the drain at the stop; each case in a
// loopback-only network namespace of its own (the recorder's port is fixed).
#include <gtest/gtest.h>

#include <atomic>
#include <spdlog/spdlog.h>
#include <thread>

#include "diagnostics/console_trace.h"
#include "recorder_namespace_test.h"
#include "support/log_capture.h"
#include "support/wait.h"

namespace quorvil::recorder_sidecar {
namespace {

using namespace std::chrono_literals;

class RecorderBatchTest : public RecorderNamespaceTest {
 protected:
  void SetUp() override {
    RecorderNamespaceTest::SetUp();
    if (!testing::in_loopback_namespace()) return;
    diagnostics::print_trace_lines(false);
    spdlog::set_level(spdlog::level::debug);
    asr.cloud_stt_mode = settings::CloudSttMode::Batch;
    timings.batch.poll_interval = 100ms;
    timings.batch.watermark_pause = 50ms;
    timings.batch.drain = DrainTimings{100ms, 1500ms, 500ms};
    timings.batch.fast_drain = DrainTimings{100ms, 2000ms, 200ms};
  }
  void TearDown() override {
    if (m_feeder.joinable()) m_feeder.join();
    RecorderNamespaceTest::TearDown();
  }
  // As if the recording had run a minute: the drain's normal timing applies.
  void recorded_a_minute() {
    read_state([](AudioManager& s) { return s.started_at_ms -= 60000; });
  }
  DrainedLines drain() {
    auto drained = core::Runtime::global().block_on(stop_and_drain_for_session(host::AppHandle{}, timings.batch), 60s);
    EXPECT_TRUE(drained);
    return drained ? *drained : DrainedLines{};
  }
  // The recorder adds these rows when the drain asks it to stop its audio.
  void add_during_drain(const core::Json& rows) { recorder.set_script({{"rows_at_audio_stop", rows}}); }

  std::thread m_feeder;
};

TEST_F(RecorderBatchTest, RowsBeforeTheStartAreNeverStreamedAndLaterOnesAre) {
  IN_NAMESPACE();
  recorder.set_script(core::Json::parse(
      R"({"rows": {"audio_chunks": [1, 2, 3], "audio_transcriptions": [[1, "said in an earlier recording"], [2, "and more of it"]]}})"));
  recorder.add_transcription(5, "also from before this recording began");
  testing::LogCapture logs;
  start();
  const auto marks = read_state([](AudioManager& s) { return s.watermarks; });
  ASSERT_TRUE(marks);
  EXPECT_EQ(marks->audio_chunk_id, 3);
  EXPECT_EQ(marks->transcription_id, 5);
  EXPECT_EQ(marks->cursor, 5);
  EXPECT_TRUE(logs.contains("[BatchPoller] Initial watermarks obtained on attempt 1: audio_chunk_id=3, transcription_id=5"));
  EXPECT_TRUE(logs.contains("[BatchPoller] Spawning batch poll loop (watermarks=Some)"));

  recorder.add_transcription(6, "the first thing said after the start");
  ASSERT_TRUE(testing::wait_until([&] { return read_state([](AudioManager& s) { return s.batch_rows.size(); }) == 1; }, 30s));
  EXPECT_TRUE(read_state([](AudioManager& s) { return s.batch_streamed_live && s.watermarks->cursor == 6; }));
  EXPECT_TRUE(logs.contains("[BatchPoller] Polled 1 new rows, advancing cursor 5 -> 6"));

  const DrainedLines drained = drain();
  EXPECT_EQ(drained.source, DrainedSource::Batch);
  ASSERT_EQ(drained.lines.size(), 1u);
  EXPECT_EQ(drained.lines[0].position, 6);
  EXPECT_EQ(drained.lines[0].text, "the first thing said after the start");
  EXPECT_TRUE(logs.contains("[BatchPoller] Skipping combined batch UI emit (1 segments already streamed live)"));
  EXPECT_FALSE(logs.contains("[BatchPoller] Emitting batch result"));
  EXPECT_TRUE(logs.contains("[Screenpipe] stop_and_drain_for_session: using 1 batch lines as primary transcript"));
  EXPECT_TRUE(read_state([](AudioManager& s) { return !s.watermarks && s.batch_rows.empty() && !s.batch_streamed_live; }));
}

TEST_F(RecorderBatchTest, WithoutWatermarksTheStartGoesOnAndTheBatchStaysEmpty) {
  IN_NAMESPACE();
  // The probe and six attempts of the first query each answer 500.
  recorder.set_script(core::Json::parse(R"({"raw_sql_failures": 7})"));
  testing::LogCapture logs;
  const auto began = std::chrono::steady_clock::now();
  start();
  // The wait before the probe, and one before each attempt after the first.
  EXPECT_GE(std::chrono::steady_clock::now() - began, 6 * timings.batch.watermark_pause);
  EXPECT_TRUE(logs.contains("[BatchPoller] DEBUG probe → 500 Internal Server Error body_preview={\"error\": \"database is starting\"}"));
  EXPECT_EQ(logs.count("[BatchPoller] Failed to query initial watermarks (attempt "), 6u);
  EXPECT_TRUE(logs.contains("(attempt 6/6): /raw_sql audio_chunks returned 500 Internal Server Error (sidecar may still be starting)"));
  EXPECT_EQ(logs.count("[BatchPoller] DEBUG: manual test from terminal: curl -X POST"), 1u);
  EXPECT_TRUE(logs.contains("[BatchPoller] No watermarks after 6 attempts; batch poll will skip. Realtime fallback will be "
                            "used on Finish. Last error: /raw_sql audio_chunks returned 500"));
  EXPECT_EQ(recorder.count("/raw_sql"), 7u) << "the second query of a failed attempt is not sent";
  ASSERT_TRUE(testing::wait_until(
      [&] { return logs.count("[BatchPoller] No watermarks available, skipping poll (batch will stay empty)") >= 2; }, 30s));
  recorder.add_transcription(1, "a row nobody asks for");
  const DrainedLines drained = drain();
  EXPECT_TRUE(drained.lines.empty());
  EXPECT_TRUE(logs.contains("[BatchPoller] Drain: no watermarks → returning 0 batch lines (batch path unavailable)"));
  EXPECT_TRUE(logs.contains("stop_and_drain_for_session: 0 batch lines → using 0 partial (last-resort) lines"));
  EXPECT_EQ(recorder.count("/raw_sql"), 7u);
}

TEST_F(RecorderBatchTest, TheDrainAsksUntilTheRecorderHasNoMore) {
  IN_NAMESPACE();
  using Clock = std::chrono::steady_clock;
  std::int64_t next_id = 1;
  {
    SCOPED_TRACE("a short silent recording: the fast timing");
    testing::LogCapture logs;
    start();
    const DrainedLines drained = drain();
    EXPECT_TRUE(drained.lines.empty());
    EXPECT_TRUE(logs.contains("fast-empty hint enabled (duration="));
    EXPECT_TRUE(logs.contains("[BatchPoller] Drain started (watermarks=Some, poll_loop_segments=none, timeout 2s, grace 0s, "
                              "poll 100ms, fast_empty_hint=true)"));
    EXPECT_EQ(logs.count("[BatchPoller] Drain: empty poll #"), 3u);
  }
  {
    SCOPED_TRACE("empty answers during the grace do not count");
    testing::LogCapture logs;
    start();
    recorded_a_minute();
    const std::size_t asked = recorder.count("/raw_sql");
    const auto began = Clock::now();
    (void)drain();
    EXPECT_GE(Clock::now() - began, timings.batch.drain.grace);
    EXPECT_TRUE(logs.contains("fast_empty_hint=false"));
    EXPECT_EQ(logs.count("[BatchPoller] Drain: empty poll #"), 3u);
    EXPECT_TRUE(logs.contains("[BatchPoller] Drain complete (3 consecutive empty polls)"));
    EXPECT_GT(recorder.count("/raw_sql") - asked, 3u) << "answers during the grace were asked for too";
  }
  {
    SCOPED_TRACE("rows that keep coming end the drain at its time-out");
    testing::LogCapture logs;
    start();
    recorded_a_minute();
    std::atomic<bool> done{false};
    m_feeder = std::thread([&] {
      // A new row after each question, until the drain is over.
      std::size_t seen = recorder.count("/raw_sql");
      while (!done.load()) {
        if (!testing::wait_until([&] { return done.load() || recorder.count("/raw_sql") > seen; }, 60s)) return;
        seen = recorder.count("/raw_sql");
        recorder.add_transcription(100 + next_id, "row number " + std::to_string(next_id) + " of a long backlog that keeps coming");
        ++next_id;
      }
    });
    const auto began = Clock::now();
    const DrainedLines drained = drain();
    const auto took = Clock::now() - began;
    done = true;
    m_feeder.join();
    EXPECT_TRUE(logs.contains("[BatchPoller] Drain timeout reached (1s)"));
    EXPECT_FALSE(logs.contains("[BatchPoller] Drain: empty poll #"));
    EXPECT_EQ(drained.source, DrainedSource::Batch);
    EXPECT_FALSE(drained.lines.empty());
    EXPECT_GE(took, timings.batch.drain.timeout);
    EXPECT_LT(took, timings.batch.drain.timeout + timings.batch.drain.interval + kRowsQueryLimit);
  }
  {
    SCOPED_TRACE("rows with empty texts only: no combined line, the live lines stay");
    testing::LogCapture logs;
    add_during_drain(core::Json::parse(R"([[500, ""], [501, "   "]])"));
    start();
    const DrainedLines drained = drain();
    EXPECT_TRUE(logs.contains("[BatchPoller] Drain finished: 2 raw segments → 0 non-empty lines"));
    EXPECT_FALSE(logs.contains("Emitting batch result"));
    EXPECT_NE(drained.source, DrainedSource::Batch);
    EXPECT_TRUE(drained.lines.empty());
  }
  {
    SCOPED_TRACE("two rows of the same text: one line, shown once as the batch result");
    testing::LogCapture logs;
    const std::string said = "the launch moves to the second week of june";
    add_during_drain(core::Json::array({core::Json::array({600, said}), core::Json::array({601, said})}));
    start();
    const DrainedLines drained = drain();
    ASSERT_EQ(drained.lines.size(), 1u);
    EXPECT_EQ(drained.lines[0].position, 600);
    EXPECT_TRUE(logs.contains("[BatchPoller] Drain: 2 new rows, cursor "));
    EXPECT_TRUE(logs.contains(fmt::format("[BatchPoller] Emitting batch result (2 segments, {} chars)", said.size())));
  }
}

}  // namespace
}  // namespace quorvil::recorder_sidecar
