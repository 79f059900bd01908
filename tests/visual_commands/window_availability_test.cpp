// The capture task owning the runtime marks its window gone and back: going discards what
// waits for a decision and pauses the session, coming back resumes it; any other caller
// changes nothing.
#include <gtest/gtest.h>

#include "support/run_task.h"
#include "visual_commands/obsolete_decisions.h"
#include "visual_commands/screen_context_fixture.h"
#include "visual_commands/window_availability.h"

namespace quorvil::visual_commands {
namespace {

using fixtures::compact_frame;
using fixtures::until_aborted;

// Checks set_window_unavailable against a runtime held in the shared state. The constructor moves
// the runtime into m_state and keeps a bare pointer, and fill() gives it captures, a queued line
// and a waiting decision task, so a test can make the call and then look at the same object. A
// call takes effect only with the runtime's own stop token, and it answers true only when the flag
// really changed. The outcome is read from the runtime's fields and from the resume lines of the
// lifecycle log.
class WindowAvailabilityTest : public fixtures::ScreenContextTest {
 protected:
  WindowAvailabilityTest() {
    auto runtime = make_runtime();
    // Taken before the move below, which leaves the local pointer empty. The state owns the
    // object, so this pointer is good only while the state keeps that runtime.
    m_runtime = runtime.get();
    // Ownership goes by token identity: a second token made in the same way is refused as stale
    // further down.
    m_runtime->stop_token = m_token;
    core::PoisonableMutex::Guard slot(m_state->lock);
    m_state->runtime = std::move(runtime);
  }

  // Captures, a queued line and a decision task waiting, as a running recording has them.
  core::JoinHandle<void> fill() {
    auto& history = *m_runtime->history;
    history.raw.push_back(compact_frame(1, 1'000, 1'000));
    history.compact.push_back(compact_frame(2, 1'000, 1'000));
    // The byte totals are set by hand and need not match the frames; being non-zero is enough to
    // show that discarding clears them.
    history.raw_bytes = 100;
    history.compact_bytes = 10;
    m_runtime->speech_queue.items.push_back({"line", "words", 9'000});
    m_runtime->speech_queue.next_dispatch_at = m_clock->now();
    // The handle is copied: through its own copy the runtime can abort the task, and through the
    // returned one the test waits for the end.
    auto decision = core::JoinHandle<void>::spawn(until_aborted());
    m_runtime->decision_tasks->handles.push_back(decision);
    return decision;
  }

  ScreenContextRuntime* m_runtime = nullptr;
  StopToken m_token = std::make_shared<CaptureStopToken>();

  std::vector<core::Json> resumes() {
    std::vector<core::Json> found;
    for (auto& line : lines("lifecycle"))
      if (line["action"] == "resume") found.push_back(std::move(line));
    return found;
  }
};

TEST_F(WindowAvailabilityTest, AGoneWindowDiscardsTheWaitingWorkAndItsReturnResumes) {
  auto decision = fill();
  auto& session = m_runtime->session->session;
  const auto generation = session.generation;

  EXPECT_TRUE(set_window_unavailable(app(), m_token, true));
  EXPECT_TRUE(m_runtime->window_unavailable);
  const auto& history = *m_runtime->history;
  EXPECT_TRUE(history.raw.empty());
  EXPECT_TRUE(history.compact.empty());
  EXPECT_EQ(history.raw_bytes + history.compact_bytes, 0u);
  EXPECT_EQ(history.generation, 1u);
  EXPECT_TRUE(m_runtime->speech_queue.items.empty());
  EXPECT_FALSE(m_runtime->speech_queue.next_dispatch_at);
  // The wait has to come before end() is read, because an abort only takes hold once the task has
  // run to its end.
  quorvil::testing::run(decision.wait());
  EXPECT_EQ(decision.end(), core::TaskEnd::Aborted);
  EXPECT_FALSE(session.accepting);
  EXPECT_GT(session.generation, generation);
  EXPECT_TRUE(resumes().empty());

  EXPECT_FALSE(set_window_unavailable(app(), m_token, true));  // no change, nothing again
  EXPECT_EQ(history.generation, 1u);

  EXPECT_TRUE(set_window_unavailable(app(), m_token, false));
  EXPECT_FALSE(m_runtime->window_unavailable);
  EXPECT_TRUE(session.accepting);
  // Only going discards, so the history generation stays at 1 on the return, while the session
  // accepts again.
  EXPECT_EQ(history.generation, 1u);
  const auto resumed = resumes();
  ASSERT_EQ(resumed.size(), 1u);
  EXPECT_EQ(resumed[0]["action"], "resume");
  EXPECT_EQ(resumed[0]["stopped"], false);
  EXPECT_EQ(resumed[0]["generation"], session.generation);
  EXPECT_FALSE(set_window_unavailable(app(), m_token, false));
}

TEST_F(WindowAvailabilityTest, AStoppedSessionStaysStoppedWhenTheWindowReturns) {
  EXPECT_TRUE(set_window_unavailable(app(), m_token, true));
  auto& session = m_runtime->session->session;
  visual::stop_visual_session(session);
  EXPECT_TRUE(set_window_unavailable(app(), m_token, false));
  EXPECT_FALSE(session.accepting);
  const auto resumed = resumes();
  // The return is still logged for a stopped session, with stopped set to true, though accepting
  // stays false.
  ASSERT_EQ(resumed.size(), 1u);
  EXPECT_EQ(resumed[0]["stopped"], true);
}

TEST_F(WindowAvailabilityTest, OnlyTheTaskOwningTheRuntimeChangesIt) {
  enum class Caller { Stale, Tokenless, OwnerAfterPause };
  const struct {
    const char* name;
    Caller caller;
  } cases[] = {
      {"a task started before the last start", Caller::Stale},
      {"no token", Caller::Tokenless},
      {"the owner after a pause", Caller::OwnerAfterPause},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Token and pause flag are put back each round, so that no case depends on what the one before
    // it left.
    m_runtime->stop_token = m_token;
    m_runtime->paused = false;
    auto decision = fill();
    StopToken token = m_token;
    if (c.caller == Caller::Stale) token = std::make_shared<CaptureStopToken>();
    if (c.caller == Caller::Tokenless) token.reset();
    if (c.caller == Caller::OwnerAfterPause) cancel_visual_context_decisions(app());
    // The values to compare with are read after the caller is prepared, since the pause may itself
    // have changed the history and the queue.
    const auto generation = m_runtime->history->generation;
    const auto queued = m_runtime->speech_queue.items.size();
    EXPECT_FALSE(set_window_unavailable(app(), token, true));
    EXPECT_FALSE(m_runtime->window_unavailable);
    EXPECT_EQ(m_runtime->history->generation, generation);
    EXPECT_EQ(m_runtime->speech_queue.items.size(), queued);
    decision.abort();
    quorvil::testing::run(decision.wait());
    // The finished handle is dropped so that the next round's fill() starts with an empty task
    // list.
    m_runtime->decision_tasks->handles.clear();
  }
}

TEST(WindowAvailabilityWithoutRuntime, NothingChanges) {
  host::StateRegistry states;
  const auto token = std::make_shared<CaptureStopToken>();
  // Two stages of absence: first no VisualContextState is registered at all, then one is there but
  // holds no runtime.
  EXPECT_FALSE(set_window_unavailable({nullptr, &states}, token, true));
  states.manage(std::make_shared<VisualContextState>());
  EXPECT_FALSE(set_window_unavailable({nullptr, &states}, token, true));
}

}  // namespace
}  // namespace quorvil::visual_commands
