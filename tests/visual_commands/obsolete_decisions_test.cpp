// A pause throws away what waits for a decision: the tasks end, the retained captures and
// queued lines go, the answer in flight is dropped; a cancel closes the runtime's blocking
// work and takes it out of the slot.
#include <gtest/gtest.h>

#include "core/doorbell.h"
#include "support/run_task.h"
#include "support/wait.h"
#include "visual_commands/decision_task.h"
#include "visual_commands/obsolete_decisions.h"
#include "visual_commands/screen_context_fixture.h"

namespace quorvil::visual_commands {
namespace {

using fixtures::compact_frame;
using fixtures::until_aborted;

// Fills a runtime with work that waits and checks what a pause and a cancel leave of it. The
// constructor puts the runtime into the shared slot and keeps a plain pointer for the tests;
// run_recording then starts the tasks, holds one question at a latch and fills the history and the
// speech queue. After a pause the runtime stays in the slot and can be inspected, while after a
// cancel the slot is empty and the plain pointer must not be used. The latch is opened last, so a
// late answer meets a runtime that has already been paused.
class ObsoleteDecisionsTest : public fixtures::ScreenContextTest {
 protected:
  ObsoleteDecisionsTest() {
    auto runtime = make_runtime();
    // Taken before the move below; moving the owner does not move the runtime, so the pointer
    // stays good while the slot holds it.
    m_runtime = runtime.get();
    core::PoisonableMutex::Guard slot(m_state->lock);
    m_state->runtime = std::move(runtime);
  }
  ~ObsoleteDecisionsTest() override {
    // Opened first, so that settling the runtime does not meet a question that is still held.
    m_release->set();
    core::PoisonableMutex::Guard slot(m_state->lock);
    // The slot is already empty after the cancel test.
    if (m_state->runtime) settle(*m_state->runtime);
    m_state->runtime.reset();
  }

  // The recording as it runs: its two tasks, a question in flight, captures and a queued line.
  void run_recording() {
    m_runtime->capture_task = core::JoinHandle<void>::spawn(until_aborted());
    m_runtime->preview_task = core::JoinHandle<void>::spawn(until_aborted());
    // Must precede the spawn, or the question could be answered at once and nothing would be in
    // flight.
    m_client->hold_all(m_release);
    visual::PreparedDecision request;
    {
      // The session's lock covers only the making of the request and is released before the
      // decision task is spawned.
      core::PoisonableMutex::Guard guard(m_runtime->session->lock);
      request = visual::fixtures::pending_request(m_runtime->session->session, "late",
                                                  {compact_frame(40, 8'000, 9'000)});
    }
    spawn_decision_task(app(), *m_runtime, std::move(request));
    // Without this wait the pause could come before the question was asked. A failure here returns
    // from this helper only, not from the test.
    ASSERT_TRUE(quorvil::testing::wait_until([&] { return m_client->asked_count() == 1; }));
    auto& history = *m_runtime->history;
    history.raw.push_back(compact_frame(1, 1'000, 1'000));
    history.compact.push_back(compact_frame(2, 1'000, 1'000));
    // Byte counts set by hand; they only need to be nonzero for the reset to show.
    history.raw_bytes = 100;
    history.compact_bytes = 10;
    m_runtime->speech_queue.items.push_back({"line", "words", 9'000});
    m_runtime->speech_queue.next_dispatch_at = m_clock->now();
  }

  ScreenContextRuntime* m_runtime = nullptr;
  std::shared_ptr<core::Latch> m_release = std::make_shared<core::Latch>();
};

TEST_F(ObsoleteDecisionsTest, APauseDropsEverythingThatWaitsAndKeepsTheRuntime) {
  run_recording();
  const auto generation = m_runtime->session->session.generation;
  cancel_visual_context_decisions(app());

  EXPECT_TRUE(m_runtime->paused);
  EXPECT_FALSE(m_runtime->capture_task);
  EXPECT_FALSE(m_runtime->preview_task);
  ASSERT_EQ(m_runtime->worker_tasks.size(), 2u);  // aborted, kept to be waited for
  const auto& history = *m_runtime->history;
  EXPECT_TRUE(history.raw.empty());
  EXPECT_TRUE(history.compact.empty());
  EXPECT_EQ(history.raw_bytes + history.compact_bytes, 0u);
  // The history's generation moves from 0 to 1, so a capture begun before the pause can no longer
  // be added.
  EXPECT_EQ(history.generation, 1u);
  EXPECT_TRUE(m_runtime->speech_queue.items.empty());
  EXPECT_FALSE(m_runtime->speech_queue.next_dispatch_at);
  EXPECT_GT(m_runtime->session->session.generation, generation);
  EXPECT_FALSE(m_runtime->session->session.accepting);
  const auto cancelled = lines("obsolete_decisions_cancelled");
  ASSERT_EQ(cancelled.size(), 1u);
  // The one question held at the client.
  EXPECT_EQ(cancelled[0]["count"], 1);

  for (const auto& task : m_runtime->worker_tasks) {
    quorvil::testing::run(task.wait());
    // Aborted tells that the task was stopped and did not run to its end.
    EXPECT_EQ(task.end(), core::TaskEnd::Aborted);
  }
  // The answer arrives only now, after the pause; it must store no picture and send no event.
  m_release->set();
  settle(*m_runtime);
  EXPECT_EQ(saved_images(), 0u);
  EXPECT_TRUE(lines("storage_task_completed").empty());
  EXPECT_TRUE(events_named("visual-context:updated").empty());
}

TEST_F(ObsoleteDecisionsTest, ACancelClosesTheBlockingWorkAndEmptiesTheSlot) {
  run_recording();
  // Copied out first, because the runtime is gone once the cancel has finished.
  auto blocking = m_runtime->blocking_tasks;
  quorvil::testing::run(cancel_screen_context(app()));
  {
    core::PoisonableMutex::Guard slot(m_state->lock);
    EXPECT_FALSE(m_state->runtime);
  }
  core::PoisonableMutex::Guard guard(blocking->lock);
  EXPECT_TRUE(blocking->closed);
  EXPECT_TRUE(blocking->handles.empty());
}

TEST(ObsoleteDecisionsWithoutState, NothingHappensWithoutAScreenContext) {
  host::StateRegistry states;
  // The registry is empty and the other member null, so both calls have to return as soon as the
  // state is not found.
  cancel_visual_context_decisions({nullptr, &states});
  quorvil::testing::run(cancel_screen_context({nullptr, &states}));
}

}  // namespace
}  // namespace quorvil::visual_commands
