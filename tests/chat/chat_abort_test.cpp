// Stopping a chat turn through the command bridge: the registry, the signal, the events in
// order with their exact payloads, the business guard, and what a self-check observes.
#include "chat/chat_abort.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>

#include "core/doorbell.h"
#include <thread>
#include <nlohmann/json.hpp>

#include "core/ids.h"
#include "host/chat_events.h"
#include "sealed_case/chat_observers.h"
#include "sealed_case/ui_check_state.h"
#include "support/command_harness.h"

namespace quorvil::chat {
namespace {

using core::Json;

// Plays the chat turns itself and calls abort_chat through the command harness. The command and
// the tests share one run registry, and the chat events of both the command and the turns land in
// one list in the order sent.
class ChatAbortTest : public ::testing::Test {
 protected:
  ChatAbortTest() {
    m_harness.states().manage(m_state);
    // Events can come from the turns' tasks as well as from the command, so the list is filled
    // under the lock and waiting readers are woken.
    m_harness.shell().set_event_observer([this](const shell::EmittedEvent& event) {
      if (event.event != "chat:event") return;
      std::lock_guard lock(m_mutex);
      m_events.push_back(event.payload);
      m_event_sent.notify_all();
    });
  }
  // Both are process-wide, so whatever a test installs would otherwise carry over into the next
  // one.
  ~ChatAbortTest() override {
    sealed_case::ChatObserverRegistry::process().reset();
    sealed_case::install_ui_check_state(std::nullopt);
  }

  // A turn of the meeting: registers, waits for its cancel, then ends with "error"
  // "cancelled" as a turn does, but only once the test let it (after abort_chat answered), so
  // that an abort that waited for the turn would never answer.
  void start_turn(const std::string& session_id, const std::string& run_id) {
    auto registration = std::make_shared<host::ChatRunRegistration>(m_state->register_run(session_id, run_id));
    m_turns.push_back(registration);
    auto app = m_harness.app();
    // The lambda captures nothing and takes all it needs as parameters, because those are copied
    // into the coroutine's frame. Captures would live in the lambda object, which is gone after
    // this statement while the turn still waits.
    core::Runtime::global().spawn([](std::shared_ptr<host::ChatRunRegistration> turn, std::string session,
                                     host::AppHandle app, std::shared_ptr<core::Latch> gate) -> core::Task<void> {
      co_await turn->cancelled().wait();
      // Released before the event is sent, so a test that has seen the event knows this turn no
      // longer holds its registration.
      turn->release();
      co_await gate->wait();
      (void)host::emit_chat_event(app, {"error", turn->run_id(), session, {}, {}, {}, "cancelled"});
    }(registration, session_id, app, m_gate));
  }

  // Null is what a successful abort answers and also what a failed call returns here, so failures
  // are recorded inside and not left to the caller's comparison.
  Json abort(Json params) {
    m_pending = std::make_shared<testing::PendingCall>(m_harness.invoke("abort_chat", Json{{"params", params}}));
    auto answer = m_pending->wait();
    // Opened before the answer is checked, so the turn can end even when the call failed.
    m_gate->set();
    EXPECT_TRUE(answer) << answer.error().message;
    if (!answer) return Json();
    EXPECT_TRUE(answer->ok) << answer->error_text();
    return answer->value;
  }

  // Waits until `count` chat events were sent (the turn's arrive from its own task).
  std::vector<Json> events(std::size_t count) {
    // Returns everything received, which can be more than `count`, or fewer after a timeout; a
    // caller that indexes the list has to check its size first.
    std::unique_lock lock(m_mutex);
    EXPECT_TRUE(m_event_sent.wait_for(lock, std::chrono::seconds(20), [&] { return m_events.size() >= count; }))
        << "only " << m_events.size() << " of " << count << " chat events";
    return m_events;
  }

  std::shared_ptr<host::ChatCancelState> m_state = std::make_shared<host::ChatCancelState>();
  std::vector<std::shared_ptr<host::ChatRunRegistration>> m_turns;
  std::shared_ptr<testing::PendingCall> m_pending;
  std::shared_ptr<core::Latch> m_gate = std::make_shared<core::Latch>();
  std::mutex m_mutex;
  std::condition_variable m_event_sent;
  std::vector<Json> m_events;
  // Last, so that it goes first: its commands' last events still reach what is above.
  testing::CommandHarness m_harness;
};

// Key order matters, since the tests compare the dumped text.
Json cancelled(const std::string& run_id, const std::string& session_id) {
  return Json::parse(R"({"type":"error","runId":")" + run_id + R"(","sessionId":")" + session_id +
                     R"(","error":"cancelled"})");
}

TEST_F(ChatAbortTest, EachCaseStopsTheMeetingsTurnOrSaysCancelledItself) {
  struct Step {
    Json params;
    std::vector<Json> events_after;  // every chat event so far
  };
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> turns;  // (meeting, run) started first
    std::vector<Step> steps;
  };
  // The expected events pile up within a case. In "twice" the first stop yields the turn's own
  // event and the second, finding no turn, one from the command, so two equal events are expected.
  // In the replaced case r1 is cancelled when r2 registers but is held at the gate, so both events
  // appear only after the abort.
  const std::vector<Case> cases = {
      {"a running turn is signalled and ends itself", {{"m1", "r1"}},
       {{{{"sessionId", "m1"}, {"runId", "r1"}}, {cancelled("r1", "m1")}}}},
      {"twice: the second finds nothing and answers with the given run", {{"m1", "r1"}},
       {{{{"sessionId", "m1"}, {"runId", "r1"}}, {cancelled("r1", "m1")}},
        {{{"sessionId", "m1"}, {"runId", "r1"}}, {cancelled("r1", "m1"), cancelled("r1", "m1")}}}},
      {"another run id still stops the running turn", {{"m1", "r1"}},
       {{{{"sessionId", "m1"}, {"runId", "other"}}, {cancelled("r1", "m1")}}}},
      {"a newer turn replaced the first: only the newer is stopped by abort", {{"m1", "r1"}, {"m1", "r2"}},
       {{{{"sessionId", "m1"}}, {cancelled("r1", "m1"), cancelled("r2", "m1")}}}},
      {"another meeting's turn goes on", {{"m2", "r9"}},
       {{{{"sessionId", "m1"}, {"runId", "r1"}}, {cancelled("r1", "m1")}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(m_mutex);
      m_events.clear();
    }
    m_turns.clear();
    m_pending.reset();
    // The last case left its gate open, which would let new turns end before abort_chat has
    // answered.
    m_gate = std::make_shared<core::Latch>();
    for (const auto& [meeting, run] : c.turns) start_turn(meeting, run);
    for (const auto& step : c.steps) {
      EXPECT_EQ(abort(step.params), Json());
      auto seen = events(step.events_after.size());
      // Two turns released by the same gate may report in either order, so order is ignored. A
      // plain set would merge the two equal events of the "twice" case into one.
      std::multiset<std::string> got, want;
      for (const auto& e : seen) got.insert(e.dump());
      for (const auto& e : step.events_after) want.insert(e.dump());
      EXPECT_EQ(got, want);
    }
    EXPECT_FALSE(m_state->running_run("m1"));
    if (!c.turns.empty() && c.turns[0].first == "m2") {
      EXPECT_EQ(m_state->running_run("m2"), "r9");
      // Taking the entry cancels the turn, and the gate is already open. Its event is one more
      // than the step expected, 1 + 1 = 2, and is awaited so that it can't land in the next case's
      // list.
      m_state->take("m2");  // that turn ends too, before the next case
      events(c.steps.back().events_after.size() + 1);
    }
  }
}

TEST_F(ChatAbortTest, AMeetingThatNeverChattedGetsOneEventWithAFreshRunId) {
  EXPECT_EQ(abort({{"sessionId", "quiet"}}), Json());
  auto seen = events(1);
  ASSERT_EQ(seen.size(), 1u);
  const Json& payload = seen[0];
  ASSERT_EQ(payload.size(), 4u);
  std::vector<std::string> keys;
  for (auto it = payload.begin(); it != payload.end(); ++it) keys.push_back(it.key());
  // Position 1 is right behind the opening brace, so "type" comes first; sorted keys would start
  // with "error".
  EXPECT_EQ(payload.dump().find("\"type\""), 1u);
  EXPECT_EQ(payload["sessionId"], "quiet");
  EXPECT_EQ(payload["error"], "cancelled");
  auto run = payload["runId"].get<std::string>();
  EXPECT_EQ(core::canonical_uuid(run), run);
  // In the canonical form, index 14 follows 8 digits, a dash, 4 digits and a dash, and holds the
  // UUID version: 4, a random one.
  EXPECT_EQ(run[14], '4');
  EXPECT_EQ(payload.dump(), cancelled(run, "quiet").dump());

  // A run id alone is not enough: without the meeting the arguments are refused before any turn is
  // looked up.
  auto missing = m_harness.call("abort_chat", Json{{"params", Json{{"runId", "r1"}}}});
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->ok);
  EXPECT_EQ(missing->error_text(), "invalid args `params` for command `abort_chat`: missing field `sessionId`");
}

// The refusal leaves the turn running and sends nothing, yet the attempt itself is recorded in the
// check state.
TEST_F(ChatAbortTest, AFreshReadbackRefusesAndLeavesTheRegistryAlone) {
  sealed_case::install_ui_check_state(sealed_case::UiCheckState{.fresh_readback = true});
  start_turn("m1", "r1");
  auto answer = m_harness.call("abort_chat", Json{{"params", Json{{"sessionId", "m1"}}}});
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->error_text(), "Fresh standalone readback cannot execute business actions");
  EXPECT_EQ(m_state->running_run("m1"), "r1");
  EXPECT_TRUE(sealed_case::ui_check_state()->business_action_attempted);
  {
    std::lock_guard lock(m_mutex);
    EXPECT_TRUE(m_events.empty());
  }
  // This test calls the command directly and not through abort(), so it opens the gate and cancels
  // the turn by hand, then waits for the last event before the fixture goes away.
  m_gate->set();
  m_state->take("m1");
  events(1);
}

TEST_F(ChatAbortTest, ADeliveredCancelIsCountedByTheCheck) {
  auto& registry = sealed_case::ChatObserverRegistry::process();
  // In the chat probe, a cancel of the step-1 run of the observed meeting.
  registry.activate(sealed_case::ChatObserverRegistry::Dispatch::AllObservers);
  sealed_case::ChatCheckState check;
  check.observed_meeting = "m1";
  registry.set_check(check);
  // Ties r1 of m1 to step 1 before the turn starts; the cancel is matched against this entry.
  registry.record_chat_probe_observation(1, sealed_case::ChatObserver{.run_id = "r1", .session_id = "m1"});
  start_turn("m1", "r1");
  abort({{"sessionId", "m1"}, {"runId", "r1"}});
  events(1);
  EXPECT_EQ(registry.check().delivered_cancels, 1u);
  EXPECT_TRUE(registry.check().cancel_delivered);
  EXPECT_EQ(registry.check().outside_actions, 0u);
  // Nothing running: no delivery, nothing counted.
  abort({{"sessionId", "m1"}, {"runId", "r1"}});
  EXPECT_EQ(registry.check().delivered_cancels, 1u);

  // Outside the probe, the delivered cancel is one more chat action.
  registry.reset();
  registry.activate(sealed_case::ChatObserverRegistry::Dispatch::FirstEntryOnly);
  start_turn("m1", "r2");
  abort({{"sessionId", "m1"}});
  // Three in all: r1's own event, the command's event for the stop that found nothing, and r2's
  // own.
  events(3);
  EXPECT_EQ(registry.check().outside_actions, 1u);
  EXPECT_EQ(registry.check().delivered_cancels, 0u);
}

// No turn is started here: the UI check counts the stop command itself, whether or not it reaches
// a turn. Meeting and run must both match the observed entry, so a wrong meeting, a wrong run and
// a missing run id each count for nothing.
TEST_F(ChatAbortTest, TheUiCheckCountsThePagesStopOfItsCancelTurn) {
  sealed_case::install_ui_check_state(sealed_case::UiCheckState{.session_id = "m1"});
  sealed_case::ChatObserverRegistry::process().put(1, sealed_case::ChatObserver{.run_id = "r1", .session_id = "m1"});
  abort({{"sessionId", "m2"}, {"runId", "r1"}});
  abort({{"sessionId", "m1"}, {"runId", "r9"}});
  abort({{"sessionId", "m1"}});
  EXPECT_EQ(sealed_case::ui_check_state()->abort_commands, 0u) << "another meeting's or another run's stop";
  EXPECT_FALSE(sealed_case::ui_check_state()->report.stop_command);
  abort({{"sessionId", "m1"}, {"runId", "r1"}});
  EXPECT_EQ(sealed_case::ui_check_state()->abort_commands, 1u);
  EXPECT_TRUE(sealed_case::ui_check_state()->report.stop_command);

  // In the native import check every stop is unexpected and none is counted.
  sealed_case::install_ui_check_state(sealed_case::UiCheckState{.native_import = sealed_case::NativeImportRecord{}, .session_id = "m1"});
  abort({{"sessionId", "m1"}, {"runId", "r1"}});
  abort({{"sessionId", "m3"}});
  EXPECT_EQ(sealed_case::ui_check_state()->native_import->unexpected_events, 2u);
  EXPECT_EQ(sealed_case::ui_check_state()->abort_commands, 0u);
}

}  // namespace
}  // namespace quorvil::chat
