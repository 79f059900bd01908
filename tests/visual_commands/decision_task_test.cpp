// Screenshot decisions as tasks: what each answer leaves in the folder, the diagnostics and
// the front end; the admission of at most two at a time; and the ends that store nothing (an
// account switch in flight, a closed gate, an abort, a closed list of storage steps); and what
// the decisions of a whole-monitor case's meeting leave in its record.
#include <gtest/gtest.h>

#include "visual_commands/decision_task.h"
#include "visual_commands/screen_context_fixture.h"
#include "visual_commands/whole_monitor_case_fixture.h"

namespace quorvil::visual_commands {
namespace {

using fixtures::compact_frame;
using fixtures::ScriptedClient;

// Runs decisions against a scripted client and a runtime that is not installed in the state. Tests
// spawn a decision, call settle to let its tasks end, then read the diagnostics lines, the
// front-end events and the folder.
class DecisionTaskTest : public fixtures::ScreenContextTest {
 protected:
  DecisionTaskTest() : m_runtime(make_runtime()) {}
  // The destructor's body runs before the members are destroyed, so tasks a test left running end
  // while the runtime they use still exists.
  ~DecisionTaskTest() override { settle(*m_runtime); }

  visual::VisualContextSession& session() { return m_runtime->session->session; }
  // A request pending in the session for a frame of its own picture.
  visual::PreparedDecision request(const std::string& id, std::uint8_t shade, bool visual_mode = false) {
    // Held only while the request is made: it is released on return, before the caller spawns the
    // task.
    core::PoisonableMutex::Guard guard(m_runtime->session->lock);
    return visual::fixtures::pending_request(session(), id, {compact_frame(shade, 8'000, 9'000)}, visual_mode);
  }
  void decide(const std::string& id, std::uint8_t shade) { spawn_decision_task(app(), *m_runtime, request(id, shade)); }
  std::vector<std::string> status_texts() {
    std::vector<std::string> texts;
    for (const auto& e : events_named("visual-context:status")) texts.push_back(e.payload["message"].get<std::string>());
    return texts;
  }

  std::unique_ptr<ScreenContextRuntime> m_runtime;
};

TEST_F(DecisionTaskTest, EachAnswerIsStoredAndReported) {
  // The references are Json so that a rejection, which stored 0, can be told from a failure, which
  // has null. Events and statuses are counted over the whole test: the 1 expected after the
  // rejection and the failure is still the event of the first answer.
  struct Case {
    const char* id;
    visual::DecisionOutcome outcome;
    core::Json saved_references;
    core::Json error;
    std::size_t updated_events;
    std::vector<std::string> statuses;
  };
  const Case cases[] = {
      {"keep", visual::DecisionAnswer{.visual_reference = 0.9, .change_request = 0}, 1, nullptr, 1, {}},
      {"reject", visual::DecisionAnswer{.visual_reference = 0.2, .change_request = 0}, 0, nullptr, 1, {}},
      {"failed", core::fail("Screen-context decision failed"), nullptr, "Screen-context decision failed", 1,
       {"Screen-context decision failed"}},
  };
  // Raised by 60 before each use, giving 70, 130 and 190. The pictures must differ clearly, or a
  // later one could count as a near duplicate of the stored one.
  std::uint8_t shade = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // The answer has to be scripted before the decision is spawned, since the client may be asked
    // at any time after that.
    m_client->script(c.id, ScriptedClient::Script{.outcome = c.outcome, .hold = nullptr, .throws = false});
    decide(c.id, shade += 60);
    settle(*m_runtime);
    // Taken by value, because the vector that lines returns is gone at the end of this statement.
    const auto completed = lines("storage_task_completed").back();
    EXPECT_EQ(completed["transcriptId"], c.id);
    EXPECT_EQ(completed["savedReferences"], c.saved_references);
    EXPECT_EQ(completed["error"], c.error);
    EXPECT_TRUE(completed["duration"].is_number_unsigned());
    EXPECT_EQ(events_named("visual-context:updated").size(), c.updated_events);
    EXPECT_EQ(status_texts(), c.statuses);
    // Whatever the answer, the request is no longer pending afterwards.
    EXPECT_FALSE(session().pending_decisions.contains(c.id));
  }
  const auto updated = events_named("visual-context:updated");
  EXPECT_EQ(updated[0].payload, core::Json("m1"));
  EXPECT_EQ(saved_images(), 1u);
  EXPECT_EQ(m_state->admission->available(), kDecisionPermits);
}

// The dispatcher spawns a decision while it holds the screen-context lock, which a pause takes
// too: an answer that is there at once is still asked for and handled only after that step.
TEST_F(DecisionTaskTest, ADecisionTakesNoStepInsideTheStepThatSpawnedIt) {
  // The coroutine reads `this` through the lambda object, so the lambda is kept in a variable that
  // outlives the run.
  auto dispatch = [this]() -> core::Task<std::size_t> {
    core::PoisonableMutex::Guard slot(m_state->lock);
    decide("at-once", 40);
    // Read while the lock is still held: the guard is released only when the coroutine's body
    // ends.
    co_return m_client->asked_count();
  };
  // The client has an answer ready at once, so 0 shows that the spawned task had not begun rather
  // than that it was waiting.
  EXPECT_EQ(quorvil::testing::run(dispatch()), 0u);
  settle(*m_runtime);
  EXPECT_EQ(m_client->asked_count(), 1u);
  EXPECT_EQ(lines("storage_task_completed").back()["savedReferences"], 1);
}

TEST_F(DecisionTaskTest, AKeepOfANearDuplicateOnlyAnnouncesNothing) {
  decide("first", 90);
  // The first picture must be stored before the second is decided, or there would be nothing for
  // it to duplicate.
  settle(*m_runtime);
  ASSERT_EQ(saved_images(), 1u);
  // The same picture on a screen change: kept, but no new screenshot and nobody to tie it to.
  spawn_decision_task(app(), *m_runtime, request("again", 90, true));
  settle(*m_runtime);
  EXPECT_EQ(m_client->asked().back().frames.size(), 1u);  // a screen change is decided on its picture
  EXPECT_EQ(lines("storage_task_completed").back()["savedReferences"], 0);
  // Still the one event of the first decision.
  EXPECT_EQ(events_named("visual-context:updated").size(), 1u);
  EXPECT_EQ(saved_images(), 1u);
}

TEST_F(DecisionTaskTest, AnAccountSwitchInFlightHaltsTheSessionAndStoresNothing) {
  // Holding the answer back lets the account change between the question and its answer.
  auto answer = std::make_shared<core::Latch>();
  m_client->hold_all(answer);
  decide("in-flight", 40);
  // The request must have gone out under the old account before the scope changes; otherwise the
  // test would cover a switch before the decision instead.
  ASSERT_TRUE(quorvil::testing::wait_until([&] { return m_client->asked_count() == 1; }));
  storage::set_active_account_scope(2);
  answer->set();
  settle(*m_runtime);

  // Halted as well as stopped, unlike a session that finished normally, which is stopped but not
  // halted.
  EXPECT_TRUE(session().halted);
  EXPECT_TRUE(session().stopped);
  EXPECT_TRUE(session().pending_decisions.empty());
  EXPECT_EQ(saved_images(), 0u);
  EXPECT_TRUE(lines("storage_task_completed").empty());
  EXPECT_TRUE(lines("deferred_encoding_completed").empty());
  EXPECT_TRUE(status_texts().empty());
  EXPECT_FALSE(std::filesystem::exists(m_folder / "references.json"));
}

TEST_F(DecisionTaskTest, AClosedGateCommitsTheRequestAsFailed) {
  // With the gate closed no permit can be had, so the decision fails before the client is asked.
  m_state->admission->close();
  decide("refused", 40);
  settle(*m_runtime);
  EXPECT_EQ(m_client->asked_count(), 0u);
  EXPECT_FALSE(session().pending_decisions.contains("refused"));
  const auto errors = lines("decision_error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]["error"], "Decision admission closed");
  // The refusal still passes through the storage step, which does its retention work even with
  // nothing to save.
  EXPECT_EQ(lines("retention_completed").size(), 1u);
}

TEST_F(DecisionTaskTest, AThirdDecisionWaitsForAPermit) {
  auto answer = std::make_shared<core::Latch>();
  m_client->hold_all(answer);
  decide("one", 10);
  decide("two", 80);
  decide("three", 160);
  // Both conditions are needed: two questions may be out before the third task has reached the
  // gate. Waiting for it to queue proves that it is held back by the permits and not merely late.
  ASSERT_TRUE(quorvil::testing::wait_until([&] { return m_client->asked_count() == 2 && m_state->admission->waiting() == 1; }));
  answer->set();
  settle(*m_runtime);
  EXPECT_EQ(m_client->asked_count(), 3u);
  // Exactly 2, because the latch kept the first two in flight together.
  EXPECT_EQ(m_client->most_in_flight(), 2);
  EXPECT_EQ(m_state->admission->available(), kDecisionPermits);
}

TEST_F(DecisionTaskTest, AnAbortWhileDecidingLeavesNoTrace) {
  auto answer = std::make_shared<core::Latch>();
  m_client->hold_all(answer);
  decide("aborted", 40);
  ASSERT_TRUE(quorvil::testing::wait_until([&] { return m_client->asked_count() == 1; }));
  // Returns how many tasks it aborted, here the one waiting for its answer.
  EXPECT_EQ(abort_pending_decision_tasks(*m_runtime->decision_tasks), 1u);
  // Settled while the answer is still held, so the task can have ended only through the abort.
  settle(*m_runtime);
  answer->set();
  EXPECT_TRUE(lines("storage_task_completed").empty());
  EXPECT_TRUE(status_texts().empty());
  EXPECT_EQ(saved_images(), 0u);
  // An aborted task gives its permit back too; otherwise each abort would leave one decision fewer
  // able to run.
  EXPECT_EQ(m_state->admission->available(), kDecisionPermits);
}

TEST_F(DecisionTaskTest, AClosedStorageListSavesNothing) {
  // Only the storage steps are refused; the decision tasks have a list of their own, which stays
  // open.
  m_runtime->blocking_tasks->closed = true;
  decide("late", 40);
  settle(*m_runtime);
  EXPECT_EQ(lines("storage_task_completed").back()["error"], "storage_worker_failed");
  EXPECT_EQ(lines("storage_task_completed").back()["savedReferences"], nullptr);
  // The front end gets a readable sentence, while the diagnostics carry the short code.
  EXPECT_EQ(status_texts(), (std::vector<std::string>{"Could not save screen context"}));
  EXPECT_EQ(saved_images(), 0u);
  EXPECT_EQ(m_state->admission->available(), kDecisionPermits);
}

TEST_F(DecisionTaskTest, WithoutADecisionServiceTheRequestIsDroppedAndReleased) {
  m_runtime->decision_client = nullptr;
  auto dropped = request("dropped", 40);
  // Copied now because the request is moved away in the next statement.
  const auto key = dropped.reserved_image_key;
  spawn_decision_task(app(), *m_runtime, std::move(dropped));
  // No task was started, so the session can be checked at once without settling.
  EXPECT_TRUE(m_runtime->decision_tasks->handles.empty());
  EXPECT_FALSE(session().pending_decisions.contains("dropped"));
  // The key reserved for the picture must be released along with the request, or it would stay
  // taken with no decision left to free it.
  EXPECT_FALSE(session().reserved_image_keys.contains(key));
}

TEST_F(DecisionTaskTest, AHundredDecisionsAtOnceAreAdmittedTwoAtATime) {
  for (int i = 0; i < 100; ++i) {
    // At 0.1 each answer is a rejection, so neighbouring shades that look almost alike cannot
    // affect the result through the duplicate check.
    m_client->script("t" + std::to_string(i), ScriptedClient::Script{
                                                  .outcome = visual::DecisionAnswer{.visual_reference = 0.1, .change_request = 0},
                                                  .hold = nullptr,
                                                  .throws = false});
    decide("t" + std::to_string(i), static_cast<std::uint8_t>(i));
  }
  settle(*m_runtime);
  EXPECT_EQ(m_client->asked_count(), 100u);
  // An upper bound only: these answers are not held back, so two of them need not overlap.
  EXPECT_LE(m_client->most_in_flight(), 2);
  EXPECT_EQ(lines("storage_task_completed").size(), 100u);
  EXPECT_EQ(m_state->admission->available(), kDecisionPermits);
}

TEST_F(DecisionTaskTest, TheWholeMonitorCaseCountsItsMeetingsStoredDecisionsAndKeepsAHundredIds) {
  // The case is sealed for the same meeting as the runtime's, which is what makes its decisions
  // count.
  fixtures::seal_whole_monitor_case(m_dir.path(), kMeeting, 4);
  // 98 ids decided already: two more fit, the third does not.
  sealed_case::with_whole_monitor_case([](sealed_case::WholeMonitorCaseState& state) {
    for (int i = 0; i < 98; ++i) state.decided_references.insert("earlier-" + std::to_string(i));
  });
  struct Case {
    const char* id;
    visual::DecisionOutcome outcome;
  };
  const Case cases[] = {
      {"keep", visual::DecisionAnswer{.visual_reference = 0.9, .change_request = 0}},
      {"reject", visual::DecisionAnswer{.visual_reference = 0.2, .change_request = 0}},
      {"failed", core::fail("Screen-context decision failed")},
      {"second", visual::DecisionAnswer{.visual_reference = 0.9, .change_request = 0}},
      {"third", visual::DecisionAnswer{.visual_reference = 0.9, .change_request = 0}},
  };
  // Steps of 45 give 55, 100, 145, 190 and 235, all distinct and within a byte.
  std::uint8_t shade = 10;
  for (const auto& c : cases) {
    m_client->script(c.id, ScriptedClient::Script{.outcome = c.outcome, .hold = nullptr, .throws = false});
    decide(c.id, shade += 45);
    // Settling after each decision fixes the order in which ids are added, so it is "third" that
    // meets the full set.
    settle(*m_runtime);
  }
  auto seen = fixtures::whole_monitor_case_copy();
  // The failed decision stored nothing and does not count; the rejected one counts without a reference.
  EXPECT_EQ(seen.report.zav_text_decisions, 4u);
  // "keep", "second" and "third" each count: the limit applies to the remembered ids, not to this
  // number.
  EXPECT_EQ(seen.report.ai_references, 3u);
  // 98 earlier ids plus "keep" and "second" make 100.
  EXPECT_EQ(seen.decided_references.size(), sealed_case::kDecidedReferenceLimit);
  EXPECT_TRUE(seen.decided_references.contains("keep"));
  EXPECT_TRUE(seen.decided_references.contains("second"));
  EXPECT_FALSE(seen.decided_references.contains("third"));

  // Another meeting's case, and no whole-monitor check at all, leave the record alone.
  fixtures::seal_whole_monitor_case(m_dir.path(), "m2", 4);
  m_client->script("elsewhere", ScriptedClient::Script{.outcome = cases[0].outcome, .hold = nullptr, .throws = false});
  // The runtime still belongs to its own meeting while the record is now that of "m2".
  decide("elsewhere", 250);
  settle(*m_runtime);
  EXPECT_EQ(fixtures::whole_monitor_case_copy().report.zav_text_decisions, 0u);
  // Sealed for the right meeting again, so that the cleared check alone explains why nothing is
  // counted.
  fixtures::seal_whole_monitor_case(m_dir.path(), kMeeting, 4);
  sealed_case::clear_ui_check_case();
  m_client->script("unchecked", ScriptedClient::Script{.outcome = cases[0].outcome, .hold = nullptr, .throws = false});
  decide("unchecked", 5);
  settle(*m_runtime);
  seen = fixtures::whole_monitor_case_copy();
  EXPECT_EQ(seen.report.zav_text_decisions, 0u);
  EXPECT_TRUE(seen.decided_references.empty());
}

}  // namespace
}  // namespace quorvil::visual_commands
