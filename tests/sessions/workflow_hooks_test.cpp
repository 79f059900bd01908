// While the session-workflows check runs, the calendar's hand-over of its meeting and the
// meeting's load go through the real commands and count only at the check's own steps.
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "desktop/incognito.h"
#include "detection/calendar_state.h"
#include "sealed_case/check_stages.h"
#include "sealed_case/stage_guards.h"
#include "sealed_case/ui_check_case.h"
#include "sessions/session_manager.h"
#include "sealed_case/workflow_load_hook.h"
#include "storage/session_record.h"
#include "support/check_stage_root.h"
#include "support/command_harness.h"

namespace quorvil::sessions {
namespace {

using core::Json;

// The check root, the installed state and the scope string are all built from this one id, so a
// request that carries the fixture's scope belongs to the account under check.
constexpr storage::UserId kAccount = 43;
constexpr const char* kMeeting = "quorvil-workflow-meeting-42";

// Public: the table's steps act on the fixture.
class WorkflowHooksTest : public ::testing::Test {
 public:
  // Old stage state is dropped before the capture check is set up in its session-workflows mode.
  // The meeting is saved under the sessions root before any command runs, because load_session
  // looks it up there by its id.
  WorkflowHooksTest() {
    sealed_case::clear_check_stages();
    sealed_case::UiCheckCase record;
    record.which = sealed_case::kSessionWorkflowsMode;
    EXPECT_TRUE(sealed_case::init_capture_check_state(record));
    storage::SessionMetadata meeting;
    meeting.id = kMeeting;
    meeting.name = "Quorvil owned workflow";
    meeting.state = storage::SessionState::Ready;
    meeting.created_at = meeting.updated_at = "2026-01-02T10:00:00+00:00";
    EXPECT_TRUE(storage::save_session_metadata(storage::resolve_sessions_root(), meeting));
    m_harness.states().manage(std::make_shared<SessionManagerState>(
        SessionManagerState{std::make_shared<SessionManager>(storage::resolve_sessions_root())}));
    // The fixture keeps its own pointer to the managed calendar state, so pend() and
    // clear_pending() change the very object the commands work on.
    m_harness.states().manage(m_calendar);
    m_harness.states().manage(std::make_shared<desktop::IncognitoState>());
    // These are the two window labels the helpers below call from: requests come from the calendar
    // window, loads and acknowledgements from the chat window.
    for (const char* label : {"chatbot", "session-calendar"}) {
      (void)m_harness.shell().create_window(shell::WindowConfig{.label = label});
    }
  }
  // The check's state is reached through free functions and outlives the fixture, so it is cleared
  // here or the next test would start with this one's counters.
  ~WorkflowHooksTest() override {
    sealed_case::clear_ui_check_case();
    sealed_case::clear_check_stages();
  }

  // Puts the check at a given step with fresh progress. A failed ASSERT leaves only this helper,
  // not the test that called it.
  void install(std::uint64_t step, bool readback = false) {
    sealed_case::SessionWorkflowsState state;
    state.root = m_root.root();
    state.session_id = kMeeting;
    state.account = kAccount;
    state.step = step;
    state.readback = readback;
    ASSERT_TRUE(sealed_case::install_session_workflows_state(std::move(state)));
  }
  // The temporary lock lasts until the return value has been copied, so callers get a consistent
  // copy and hold no lock while they call further commands, which may need the same lock.
  static sealed_case::SessionWorkflowsState snapshot() { return **sealed_case::lock_session_workflows_state(); }
  static void set_step(std::uint64_t step) { (*sealed_case::lock_session_workflows_state())->step = step; }

  // Folds three kinds of failure into one string: the call never reached the command, the command
  // answered an error, or it answered an envelope with success set to false. Success gives "ok",
  // so a test can compare the outcome with a refusal code directly.
  std::string call(const std::string& name, Json args, const std::string& window) {
    auto answer = m_harness.call(name, std::move(args), {.window_label = window});
    if (!answer) return answer.error().message;
    if (!answer->ok) return answer->error_text();
    // The meeting commands answer an envelope; the calendar's their value.
    if (answer->value.is_object() && answer->value.contains("success") && !answer->value["success"].get<bool>()) {
      return answer->value["error"].get<std::string>();
    }
    return "ok";
  }
  std::string request(const std::string& id, const std::string& meeting = kMeeting) {
    return call("request_open_calendar_session", {{"requestId", id}, {"sessionId", meeting}, {"accountScope", scope}},
                "session-calendar");
  }
  // A null error is left out of the arguments altogether, so a plain acknowledgement carries only
  // its request id.
  std::string acknowledge(const std::string& id, Json error = nullptr) {
    Json args = {{"requestId", id}};
    if (!error.is_null()) args["error"] = error;
    return call("complete_calendar_session_request", args, "chatbot");
  }
  // An empty argument arrives as JSON null, which the first indexing turns into an object. The
  // meeting is always the fixture's, so cases differ only in request id and scope.
  std::string load(Json args) {
    args["sessionId"] = kMeeting;
    return call("load_session", std::move(args), "chatbot");
  }
  // Plants a waiting request in the calendar state without going through the command, so the check
  // never gets to admit it.
  void pend(const std::string& id) {
    std::lock_guard lock(m_calendar->mutex);
    m_calendar->pending_open =
        detection::PendingCalendarOpen{id, kMeeting, scope, std::chrono::steady_clock::now(), false, "session-calendar"};
  }
  void clear_pending() {
    std::lock_guard lock(m_calendar->mutex);
    m_calendar->pending_open.reset();
  }

  // Declared first, so it is built before the other members and goes after them; the harness,
  // declared last, is destroyed first.
  testing::CheckStageRoot m_root{kAccount, kMeeting};
  const std::string scope = storage::account_scope_for_user(kAccount);
  std::shared_ptr<detection::CalendarState> m_calendar = std::make_shared<detection::CalendarState>();
  testing::CommandHarness m_harness;
};

// Follows the one accepted order at step 2: request, load with the same request id and scope,
// acknowledgement. Each raises its own counter exactly once.
TEST_F(WorkflowHooksTest, TheHandOverAndItsOneLoadCountAtStepTwo) {
  install(2);
  ASSERT_EQ(request("r1"), "ok");
  ASSERT_EQ(load({{"calendarRequestId", "r1"}, {"expectedAccountScope", scope}}), "ok");
  ASSERT_EQ(acknowledge("r1"), "ok");
  const auto s = snapshot();
  EXPECT_EQ(s.calendar_request_id, "r1");
  EXPECT_EQ(s.progress.calendar_requests, 1u);
  EXPECT_EQ(s.progress.calendar_acks, 1u);
  EXPECT_EQ(s.progress.loads, 1u);
  EXPECT_TRUE(s.progress.calendar_requested && s.progress.calendar_acknowledged && s.progress.calendar_loaded);
  // The admission covers a load in progress and is gone once that load has finished;
  // calendar_loaded is what remains of it.
  EXPECT_FALSE(s.load_admitted);
  EXPECT_EQ(s.progress.unexpected_actions, 0u);
  EXPECT_FALSE(s.failure);

  // A second load of the same meeting is refused and counted.
  clear_pending();
  EXPECT_EQ(load({}), "workflows_load_rejected");
  // A refused load raises unexpected_actions but leaves loads at 1.
  EXPECT_EQ(snapshot().progress.loads, 1u);
  EXPECT_EQ(snapshot().progress.unexpected_actions, 1u);
  EXPECT_EQ(snapshot().failure, "workflows_load_rejected");
}

// In readback the load is accepted at step 0 with neither request id nor scope. It counts as a
// load, yet calendar_loaded stays false because no hand-over led to it.
TEST_F(WorkflowHooksTest, AReadbackLoadsStraightFromTheHistoryOnce) {
  install(0, true);
  EXPECT_EQ(load({}), "ok");
  EXPECT_EQ(snapshot().progress.loads, 1u);
  EXPECT_FALSE(snapshot().progress.calendar_loaded);
  EXPECT_EQ(snapshot().progress.unexpected_actions, 0u);
}

TEST_F(WorkflowHooksTest, EachCallOutOfItsStepIsCountedWithItsOwnCode) {
  struct Case {
    const char* name;
    std::uint64_t step;
    bool readback;
    std::function<void(WorkflowHooksTest&)> act;
    const char* code;
  };
  const std::vector<Case> cases = {
      {"a request before the calendar showed", 1, false, [](auto& t) { (void)t.request("r1"); },
       "workflows_calendar_request_unexpected"},
      {"a request for another meeting", 2, false, [](auto& t) { (void)t.request("r1", "another"); },
       "workflows_calendar_request_unexpected"},
      {"a second request", 2, false,
       [](auto& t) {
         (void)t.request("r1");
         // With nothing left pending, r2 differs from an acceptable request only in that r1 has
         // already been counted.
         t.clear_pending();
         (void)t.request("r2");
       },
       "workflows_calendar_request_unexpected"},
      {"an acknowledgement of a request never admitted", 2, false,
       [](auto& t) {
         (void)t.request("r1");
         // The calendar now waits for r2, but the check admitted only r1, so the acknowledgement
         // names an id unknown to the check.
         t.pend("r2");
         (void)t.acknowledge("r2");
       },
       "workflows_calendar_ack_unexpected"},
      {"an acknowledgement with an error", 2, false,
       [](auto& t) {
         (void)t.request("r1");
         (void)t.acknowledge("r1", "Session not found");
       },
       "workflows_calendar_ack_unexpected"},
      {"an acknowledgement at step 4", 4, false, [](auto& t) { (void)t.acknowledge("r1"); },
       "workflows_calendar_ack_unexpected"},
      {"a load without the request", 2, false, [](auto& t) { EXPECT_EQ(t.load({}), "workflows_load_rejected"); },
       "workflows_load_rejected"},
      {"a readback load carrying a scope", 0, true,
       [](auto& t) { EXPECT_EQ(t.load({{"expectedAccountScope", t.scope}}), "workflows_load_rejected"); },
       "workflows_load_rejected"},
      {"a load that no longer matches once loaded", 0, true,
       [](auto&) {
         // A false result here means there is no refusal. Moving the step between admission and
         // finish makes the same arguments stop matching, which gives the "unexpected" code
         // instead of the "rejected" one.
         ASSERT_FALSE(sealed_case::admit_workflow_load(kMeeting, std::nullopt, std::nullopt));
         set_step(2);
         sealed_case::finish_workflow_load(kMeeting, std::nullopt, std::nullopt);
       },
       "workflows_load_unexpected"},
  };
  for (const auto& c : cases) {
    // Each case needs its own state and an empty calendar; otherwise counts or a pending request
    // from the previous row would decide its result.
    sealed_case::clear_check_stages();
    clear_pending();
    install(c.step, c.readback);
    c.act(*this);
    const auto s = snapshot();
    // Exactly one: valid calls that only prepare a case must not be counted, and the offending
    // call must not be counted twice.
    EXPECT_EQ(s.progress.unexpected_actions, 1u) << c.name;
    EXPECT_EQ(s.failure, c.code) << c.name;
  }
}

// The refusal does its own bookkeeping: one call returns the code, raises the counter and records
// the same code as the failure.
TEST_F(WorkflowHooksTest, ABusinessActionIsRefusedAndCounted) {
  install(4);
  EXPECT_EQ(sealed_case::refuse_during_workflow_check(), "workflows_business_action_forbidden");
  EXPECT_EQ(snapshot().progress.unexpected_actions, 1u);
  EXPECT_EQ(snapshot().failure, "workflows_business_action_forbidden");
}

}  // namespace
}  // namespace quorvil::sessions
