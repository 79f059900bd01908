// The compact copy of a capture: made within its size at most 1280 pixels long, kept only
// while its capture is current, one at a time and skipped while one runs.
#include <gtest/gtest.h>

#include "support/run_task.h"
#include "visual_commands/compact_copy.h"
#include "visual_commands/obsolete_decisions.h"
#include "visual_commands/raw_capture_history.h"
#include "visual_commands/screen_context_fixture.h"

namespace quorvil::visual_commands {
namespace {

// Each test gets its own history, permit pool and task list. A job leaves here with an empty
// permit: start_compact_copy draws one from the pool, while a test that runs compact_history_task
// directly must put one in itself.
class CompactCopyTest : public fixtures::ScreenContextTest {
 protected:
  // A 2000 × 10 capture of a gradient, taken at `captured_at_ms` in the history's generation.
  CompactCopyJob job(std::uint64_t captured_at_ms) {
    auto raw = std::make_shared<visual::RawImage>();
    // Wider than the 1280 limit, so the copy has to be scaled down.
    raw->width = 2000;
    raw->height = 10;
    // Four bytes a pixel, 2000 × 10 × 4 = 80,000 in all; widening the first factor makes the whole
    // product a std::size_t.
    raw->pixels.resize(std::size_t{raw->width} * raw->height * 4);
    for (std::size_t i = 0; i < raw->pixels.size(); ++i) raw->pixels[i] = static_cast<std::uint8_t>(i / 7);
    return {.frame = raw,
            .history = m_history,
            .generation = m_history->generation,
            .captured_at_ms = captured_at_ms,
            .visual_dir = m_folder,
            .permit = {}};
  }

  std::shared_ptr<CaptureHistory> m_history = std::make_shared<CaptureHistory>();
  std::shared_ptr<AdmissionGate> m_pool = std::make_shared<AdmissionGate>(kCompactCopyPermits);
  BlockingTaskList m_list;
};

TEST_F(CompactCopyTest, ACurrentCaptureIsKeptAsASmallPng) {
  start_compact_copy(m_list, *m_pool, job(5'000));
  ASSERT_EQ(m_list.handles.size(), 1u);
  // The copy is made by the task behind this handle, so the history may be read only once it has
  // ended.
  quorvil::testing::run(await_task_handles(m_list.handles));

  ASSERT_EQ(m_history->compact.size(), 1u);
  const auto& copy = m_history->compact.back();
  EXPECT_EQ(copy.captured_at_ms, 5'000u);
  EXPECT_EQ(copy.observed_until_ms, 5'000u);
  EXPECT_FALSE(copy.raw_image);
  const auto picture = core::decode_png_rgb(*copy.bytes, kMaxCompactPngBytes);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 1280u);
  // 10 × 1280 / 2000 is 6.4, which comes out as 6 whole rows.
  EXPECT_EQ(picture->height, 6u);
  // With a single copy kept, the history's running total must equal that copy's size.
  EXPECT_EQ(m_history->compact_bytes, copy.bytes->size());
  const auto done = lines("compact_history_completed");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0]["capturedAtMs"], 5000);
  EXPECT_EQ(done[0]["stored"], true);
  EXPECT_EQ(done[0]["bytes"], copy.bytes->size());
  EXPECT_TRUE(done[0]["error"].is_null());
  EXPECT_EQ(done[0]["longEdge"], 1280);
  EXPECT_TRUE(done[0]["durationMs"].is_number_integer());
  EXPECT_EQ(m_pool->available(), 1u);
}

TEST_F(CompactCopyTest, ACopyOfACaptureNoLongerCurrentIsNotKept) {
  const struct {
    const char* name;
    bool emptied_since;              // the history was emptied after the capture began
    std::uint64_t newest_copy_at_ms;  // a copy already kept; 0: none
  } cases[] = {
      {"the history emptied since the capture", true, 0},
      {"a copy of the same capture already kept", false, 5'000},
      {"a copy of a later capture already kept", false, 7'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The history is shared by the cases, so each starts from an empty one. The job is built after
    // this and so carries the generation the clearing leaves.
    clear_raw_capture_history(*m_history);
    auto copy = job(5'000);
    if (c.emptied_since) ++m_history->generation;
    if (c.newest_copy_at_ms) {
      auto png = std::make_shared<const std::vector<std::uint8_t>>(fixtures::plain_png(4, 4, 1));
      // Stored under the history's present generation so that this copy itself is accepted; the
      // job's 5000 is then refused against an equal time and against a later one.
      ASSERT_TRUE(store_compact_copy(*m_history, m_history->generation, c.newest_copy_at_ms, std::move(png)));
    }
    // 0 in the first case and 1 in the other two.
    const auto kept = m_history->compact.size();
    copy.permit = std::move(*m_pool->try_acquire());
    // Runs on this thread, so the results can be read as soon as it returns.
    compact_history_task(std::move(copy));
    EXPECT_EQ(m_history->compact.size(), kept);
    // Lines of earlier cases are still in the diagnostics, so only the last one belongs to this
    // case.
    const auto done = lines("compact_history_completed");
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(done.back()["stored"], false);
    // The picture was still encoded; it is turned away only when it is to be stored.
    EXPECT_GT(done.back()["bytes"], 0);
    EXPECT_EQ(m_pool->available(), 1u);
  }
}

TEST_F(CompactCopyTest, ACopyStillRunningMakesTheNextOneSkipped) {
  // Holding the only permit stands in for a copy that is still running.
  auto running = m_pool->try_acquire();
  ASSERT_TRUE(running);
  start_compact_copy(m_list, *m_pool, job(7'000));
  EXPECT_TRUE(m_list.handles.empty());
  const auto skipped = lines("compact_history_skipped");
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0]["capturedAtMs"], 7000);
  EXPECT_EQ(skipped[0]["reason"], "worker_busy");
  running.reset();
  // The skipped start took no permit, so releasing the held one brings the count back to 1.
  EXPECT_EQ(m_pool->available(), 1u);
}

TEST_F(CompactCopyTest, AClosedListStartsNothingAndGivesThePermitBack) {
  m_list.closed = true;
  start_compact_copy(m_list, *m_pool, job(7'000));
  EXPECT_TRUE(m_list.handles.empty());
  EXPECT_EQ(m_pool->available(), 1u);
  // A refused start is reported neither as completed nor as skipped.
  EXPECT_TRUE(lines("compact_history_completed").empty());
  EXPECT_TRUE(lines("compact_history_skipped").empty());
  EXPECT_TRUE(m_history->compact.empty());
}

}  // namespace
}  // namespace quorvil::visual_commands
