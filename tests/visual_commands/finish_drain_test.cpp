// The end of a recording's screen context: the finish drain dispatches what is queued at its
// pace and waits for every decision and storage step before it reports and tears down; a
// stop tears the running one down at once; the live transcription reaches only the runtime
// of its own meeting.
#include <gtest/gtest.h>

#include <algorithm>

#include "visual_commands/finish_drain.h"
#include "visual_commands/screen_context_fixture.h"
#include "visual_commands/screen_speech_context.h"

namespace quorvil::visual_commands {
namespace {

using namespace std::chrono_literals;
using fixtures::compact_frame;
using fixtures::ScriptedClient;
using quorvil::testing::run;

class FinishDrainTest : public fixtures::ScreenContextTest {
 protected:
  // Puts a runtime into the state and answers its session.
  std::shared_ptr<visual::LockedVisualSession> install(std::unique_ptr<ScreenContextRuntime> runtime) {
    auto session = runtime->session;
    core::PoisonableMutex::Guard guard(m_state->lock);
    m_state->runtime = std::move(runtime);
    return session;
  }
  void drain() {
    auto handles = start_finish_drain(app());
    ASSERT_EQ(handles.size(), 1u);
    run(handles[0].wait());
    EXPECT_EQ(handles[0].end(), core::TaskEnd::Completed);
  }
  std::ptrdiff_t position(const std::vector<std::string>& order, std::string_view event, bool last = false) {
    auto found = last ? std::find(order.rbegin(), order.rend(), event).base() - 1 : std::ranges::find(order, event);
    return found - order.begin();
  }
};

TEST_F(FinishDrainTest, QueuedLinesAreDecidedAndStoredBeforeTheEnd) {
  auto runtime = make_runtime();
  for (std::uint8_t i = 0; i < 3; ++i) {
    const std::uint64_t at = 100'000 + i * 10'000;
    runtime->history->compact.push_back(compact_frame(static_cast<std::uint8_t>(30 + 90 * i), at - 2'000, at));
    visual::enqueue_speech_item(runtime->speech_queue, {"line" + std::to_string(i), "look here", at});
  }
  auto session = install(std::move(runtime));
  drain();

  // The first left at once, the others 1.5 s apart. The last may wait on in further steps of
  // 1.5 s while both decision permits are still held by the first two, whose answers come on
  // other threads.
  const auto slept = m_clock->slept();
  ASSERT_GE(slept.size(), 2u);
  for (std::size_t i = 0; i < slept.size(); ++i) {
    EXPECT_EQ(slept[i], std::chrono::milliseconds(1500 * static_cast<long>(i + 1))) << "wait " << i;
  }
  EXPECT_EQ(m_client->asked_count(), 3u);
  EXPECT_EQ(saved_images(), 3u);
  EXPECT_EQ(events_named("visual-context:updated").size(), 3u);
  EXPECT_EQ(lines("finish_drain_started").at(0)["queuedParts"], 3);
  EXPECT_EQ(lines("finish_drain_completed").at(0), (core::Json{{"sessionId", "m1"}}));
  const auto order = event_order();
  EXPECT_LT(position(order, "retention_completed", true), position(order, "finish_drain_completed"));
  EXPECT_LT(position(order, "storage_task_completed", true), position(order, "finish_drain_completed"));
  // Finished, not stopped by the teardown that followed.
  EXPECT_FALSE(session->session.accepting);
  EXPECT_TRUE(session->session.stopped);
  EXPECT_FALSE(session->session.halted);
  for (const auto& line : lines("lifecycle")) EXPECT_EQ(line["action"], "finish");

  // The state is empty now: a second finish has nothing to drain.
  EXPECT_TRUE(start_finish_drain(app()).empty());
}

TEST_F(FinishDrainTest, AnEmptyQueueEndsWithoutWaitingAndAFailedTaskDoesNotStopIt) {
  auto runtime = make_runtime();
  auto broken = visual::fixtures::pending_request(runtime->session->session, "broken", {compact_frame(9, 1, 2)});
  m_client->script("broken", ScriptedClient::Script{.outcome = {}, .hold = nullptr, .throws = true});
  spawn_decision_task(app(), *runtime, std::move(broken));
  install(std::move(runtime));
  drain();
  EXPECT_TRUE(m_clock->slept().empty());
  EXPECT_EQ(lines("finish_drain_completed").size(), 1u);
  EXPECT_EQ(m_state->admission->available(), kDecisionPermits);
}

TEST_F(FinishDrainTest, AStopTearsDownAtOnceAndCancelsTheDecisions) {
  auto answer = std::make_shared<core::Latch>();
  m_client->hold_all(answer);
  auto runtime = make_runtime();
  runtime->history->compact.push_back(compact_frame(30, 98'000, 100'000));
  visual::enqueue_speech_item(runtime->speech_queue, {"asked", "look here", 100'000});
  auto tasks = runtime->decision_tasks;
  auto session = install(std::move(runtime));
  {
    ScreenSpeechContextOf speech(app(), m_state);
    auto open = speech.open_for("m1");
    ASSERT_TRUE(open);
    open->dispatch_speech();
  }
  ASSERT_TRUE(quorvil::testing::wait_until([&] { return m_client->asked_count() == 1; }));

  stop_active_screen_context(app());
  std::vector<core::JoinHandle<void>> handles;
  {
    core::PoisonableMutex::Guard guard(tasks->lock);
    handles = tasks->handles;
  }
  run(await_task_handles(handles));
  answer->set();
  ASSERT_EQ(handles.size(), 1u);
  EXPECT_EQ(handles[0].end(), core::TaskEnd::Aborted);
  EXPECT_TRUE(session->session.stopped);
  EXPECT_TRUE(session->session.pending_decisions.empty());
  EXPECT_EQ(lines("lifecycle").back()["action"], "pause");
  EXPECT_EQ(lines("lifecycle").at(lines("lifecycle").size() - 2)["action"], "stop");
  EXPECT_EQ(saved_images(), 0u);
  EXPECT_TRUE(lines("storage_task_completed").empty());
  // Nothing left to stop or drain.
  stop_active_screen_context(app());
  EXPECT_TRUE(start_finish_drain(app()).empty());
}

TEST_F(FinishDrainTest, AStopDuringADrainLeavesTheDrainToFinish) {
  auto answer = std::make_shared<core::Latch>();
  m_client->hold_all(answer);
  auto runtime = make_runtime();
  runtime->history->compact.push_back(compact_frame(30, 98'000, 100'000));
  visual::enqueue_speech_item(runtime->speech_queue, {"asked", "look here", 100'000});
  install(std::move(runtime));
  auto handles = start_finish_drain(app());
  ASSERT_EQ(handles.size(), 1u);
  ASSERT_TRUE(quorvil::testing::wait_until([&] { return m_client->asked_count() == 1; }));
  stop_active_screen_context(app());
  answer->set();
  run(handles[0].wait());
  EXPECT_EQ(saved_images(), 1u);
  EXPECT_EQ(lines("finish_drain_completed").size(), 1u);
}

TEST_F(FinishDrainTest, LiveSpeechReachesOnlyItsOwnMeetingWhileItTakesSpeech) {
  auto session = install(make_runtime());
  ScreenSpeechContextOf speech(app(), m_state);
  EXPECT_FALSE(speech.open_for("m2"));
  {
    auto open = speech.open_for("m1");
    ASSERT_TRUE(open);
    open->push_speech({"m1:1", "first words", 100'000});
    open->push_speech({"m1:2", "and more", 100'400});
    open->append_event("finalized_speech_timing", {{"transcriptId", "m1:2"}});
  }
  {
    core::PoisonableMutex::Guard guard(m_state->lock);
    ASSERT_EQ(m_state->runtime->speech_queue.items.size(), 1u);  // merged
    EXPECT_EQ(m_state->runtime->speech_queue.items[0].transcript_id, "m1:2");
  }
  EXPECT_EQ(lines("finalized_speech_timing").size(), 1u);
  {
    core::PoisonableMutex::Guard guard(session->lock);
    visual::finish_visual_session(session->session);
  }
  EXPECT_FALSE(speech.open_for("m1"));
  stop_active_screen_context(app());
  EXPECT_FALSE(speech.open_for("m1"));
}

}  // namespace
}  // namespace quorvil::visual_commands
