// The session-workflows driver's channel through the command bridge, in a marked root for the
// case's account: a walk of accepted steps and refusals from the chat and calendar windows
// against the case's record and the calendar window as the shell shows it, with the progress
// file on disk after each call.
#include "selfcheck/session_workflows/workflow_fixture_command.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "sealed_case/stage_guards.h"
#include "sealed_case/ui_check_case.h"
#include "support/check_stage_root.h"
#include "support/command_harness.h"

namespace quorvil::selfcheck::session_workflows {
namespace {

namespace fs = std::filesystem;
using Json = core::Json;

// Sends steps through the command bridge as the chat, calendar and settings windows would, and
// checks the answer, the case's record and the progress file after them. The record is
// process-wide state: the fixture sets it up and clears it, and the tests change it between calls
// to stand for work done by other code. Steps depend on those before them, so the long walk is a
// single sequence whose rows cannot be reordered. The account here is used for both the stage root
// and the record.
constexpr storage::UserId kAccount = 43;
constexpr const char* kChatLabel = "chatbot";
constexpr const char* kCalendarLabel = "session-calendar";

class WorkflowFixtureCommandTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the marked root is already there when the case
  // state is initialised. Clearing the stages first drops anything an earlier test left behind.
  WorkflowFixtureCommandTest() {
    sealed_case::clear_check_stages();
    sealed_case::UiCheckCase record;
    record.which = sealed_case::kSessionWorkflowsMode;
    EXPECT_TRUE(sealed_case::init_capture_check_state(record));
  }
  // Runs before the members are destroyed, so the global state is cleared while the root folder it
  // refers to still exists.
  ~WorkflowFixtureCommandTest() override {
    sealed_case::clear_ui_check_case();
    sealed_case::clear_check_stages();
  }

  // Kept out of the constructor so that a test can also call the bridge before the state exists.
  void install() {
    sealed_case::SessionWorkflowsState state;
    state.root = m_root.root();
    state.session_id = m_root.meeting();
    state.title = "Quorvil workflow meeting 42";
    state.account = kAccount;
    ASSERT_TRUE(sealed_case::install_session_workflows_state(std::move(state)));
  }

  // What the calendar, loading and sharing code keep in the record.
  static void record(const std::function<void(sealed_case::SessionWorkflowsState&)>& change) {
    // The lock is held until change returns. Callbacks should therefore stay with the record and
    // not send a command, which may need the same lock.
    auto locked = sealed_case::lock_session_workflows_state();
    ASSERT_TRUE(locked) << locked.error().message;
    change(**locked);
  }

  // Creates the window on first use, even when it is to be hidden. A hidden window and one that
  // was never made are different states: the bridge reports false for the first and null for the
  // second.
  void calendar(bool visible) {
    auto& shell = m_harness.shell();
    if (!shell.window_exists(kCalendarLabel)) {
      ASSERT_TRUE(shell.create_window({.label = kCalendarLabel}));
    }
    ASSERT_TRUE(visible ? shell.show_window(kCalendarLabel) : shell.hide_window(kCalendarLabel));
  }

  // The label says which window the command seems to come from; the same step can be accepted from
  // one window and refused from another.
  core::Result<testing::CommandAnswer> report(const std::string& step, Json observed, const std::string& window) {
    return m_harness.call("standalone_session_workflow_fixture", {{"step", step}, {"observed", std::move(observed)}},
                          {.window_label = window});
  }

  fs::path progress() const { return m_root.root() / std::string(kWorkflowsProgressFile); }

  // Declared before the harness, so it is destroyed after it and the folder outlasts the bridge.
  testing::CheckStageRoot m_root{kAccount, "quorvil-workflow-meeting-42"};
  testing::CommandHarness m_harness;
};

// One report and what follows it: the world as the case would have changed it first, then the
// answer (the plan's step, or a code) and the refusals counted after it, which an accepted
// step writes to the progress file.
struct Call {
  const char* name;
  // Runs just before the report and may change the record, the windows or the active account.
  std::function<void()> before;
  const char* step;
  const char* window;
  Json observed;
  const char* code;  // none: accepted
  // The step the record must hold after the call, checked for refused calls as well.
  std::uint64_t then;
  // A running total, not the count for this row.
  std::uint64_t refusals;
};

TEST_F(WorkflowFixtureCommandTest, AFirstProcessWalksItsStepsThroughTheBridgeAndKeepsThemOnDisk) {
  // Has to come before install: without a state the plan answers just that it is not ready, which
  // is not an error.
  EXPECT_EQ(report("plan", Json::object(), kChatLabel)->value, (Json{{"ready", false}}));
  install();
  const auto none = [] {};
  // Some refusals leave the total alone: an unknown field, a window that is neither chat nor
  // calendar, and a changed account. The total thus stays at 2 after the unknown field and at 3
  // after the settings window, while a step from the wrong one of the two known windows raises it
  // from 0 to 1.
  const std::vector<Call> calls = {
      {"plan before the calendar exists", none, "plan", kChatLabel, Json::object(), nullptr, 0, 0},
      {"open reported from the calendar", none, "calendar-open", kCalendarLabel, {{"history", true}},
       "workflows_step_rejected", 0, 1},
      {"open while the calendar is hidden",
       [&] {
         // The record already says the calendar was opened once, so the hidden window is the one
         // thing left to refuse.
         calendar(false);
         record([](auto& s) { s.progress.calendar_opens = 1; });
       },
       "calendar-open", kChatLabel, {{"history", true}}, "workflows_calendar_not_open", 0, 2},
      {"open", [&] { calendar(true); }, "calendar-open", kChatLabel, {{"history", true}}, nullptr, 1, 2},
      {"a key the driver never sends", none, "calendar-select", kCalendarLabel, {{"week", true}, {"zoom", true}},
       "unknown field", 1, 2},
      {"select", none, "calendar-select", kCalendarLabel, {{"week", true}, {"month", true}, {"timezone", true}}, nullptr, 2,
       2},
      {"loaded, the calendar still shown",
       [&] { record([](auto& s) { s.progress.calendar_requests = s.progress.calendar_acks = s.progress.loads = 1; }); },
       "calendar-loaded", kChatLabel, {{"content", true}}, "workflows_handoff_incomplete", 2, 3},
      {"loaded", [&] { calendar(false); }, "calendar-loaded", kChatLabel, {{"content", true}}, nullptr, 2, 3},
      {"current, reopened",
       [&] {
         // Both the visible window and the second opening in the record are set up before the step
         // that reports the calendar as current.
         calendar(true);
         record([](auto& s) { s.progress.calendar_opens = 2; });
       },
       "calendar-current", kCalendarLabel, {{"current", true}}, nullptr, 4, 3},
      {"shared from the settings window", none, "shared", "settings", {{"copied", true}, {"shareId", "share-s"}},
       "workflows_window_rejected", 4, 3},
      {"shared before a share exists", none, "shared", kChatLabel, {{"copied", true}, {"shareId", "share-s"}},
       "workflows_share_missing", 4, 4},
      {"the transcript's dialog for the summary",
       [&] {
         // Both shares exist by now, so the refusal of share-t comes from its being the
         // transcript's while the summary is due. The next row sends share-s with the URL stored
         // here and is accepted.
         record([](auto& s) {
           s.shares = {{"share-s", "meeting_summary", "https://share.example/s"},
                       {"share-t", "meeting_transcript", "https://share.example/t"}};
           s.progress.summary_published = true;
           s.progress.share_creates = 1;
         });
       },
       "shared", kChatLabel, {{"copied", true}, {"shareId", "share-t"}}, "workflows_wrong_share_dialog", 4, 5},
      {"the summary's link shown", none, "shared", kChatLabel,
       {{"fallback", true}, {"shareId", "share-s"}, {"url", "https://share.example/s"}}, nullptr, 5, 5},
      {"signed out", [] { storage::set_active_account_scope(std::nullopt); }, "shared", kChatLabel,
       {{"copied", true}, {"shareId", "share-s"}}, "workflows_account_changed", 5, 5},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(call.name);
    call.before();
    auto answer = report(call.step, call.observed, call.window);
    // Checks that the bridge returned an answer at all; whether the command accepted the step is a
    // separate question, asked through ok.
    ASSERT_TRUE(answer);
    if (call.code) {
      EXPECT_FALSE(answer->ok);
      // Looks for the code anywhere in the text, so a longer message that contains "unknown field"
      // also matches.
      EXPECT_NE(answer->error_text().find(call.code), std::string::npos) << answer->error_text();
    } else {
      ASSERT_TRUE(answer->ok) << answer->error_text();
      EXPECT_EQ(answer->value["step"], call.then);
      // Reads the expected value from the shell at this moment: null without a calendar window,
      // otherwise whether it is visible.
      EXPECT_EQ(answer->value["calendarVisible"], m_harness.shell().window_exists(kCalendarLabel)
                                                      ? Json(m_harness.shell().window(kCalendarLabel)->visible)
                                                      : Json(nullptr));
    }
    // Also done after refusals, which must leave the step where it was.
    record([&](auto& s) {
      EXPECT_EQ(s.step, call.then);
      EXPECT_EQ(s.progress.unexpected_actions, call.refusals);
    });
    // The file is compared after accepted steps other than plan, the first of which is made before
    // any step has been accepted. After "open", for example, it must already hold the two refusals
    // that came before.
    if (!call.code && std::string_view(call.step) != "plan") {
      EXPECT_EQ(Json::parse(testing::read_file(progress()))["unexpectedActions"], call.refusals);
    }
  }

  const Json kept = Json::parse(testing::read_file(progress()));
  EXPECT_EQ(kept["calendarOpened"], true);
  EXPECT_EQ(kept["currentMarker"], true);
  EXPECT_EQ(kept["copyOrFallback"], true);
  // Still 5 after the signed-out call, because a changed account is not counted.
  EXPECT_EQ(kept["unexpectedActions"], 5);
  struct stat info {};
  ASSERT_EQ(::stat(progress().c_str(), &info), 0);
  // The mask drops the file type bits, leaving read and write for the owner and nothing for anyone
  // else.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Later refusals had other codes, but the record keeps the first one.
  record([](auto& s) { EXPECT_EQ(s.failure, "workflows_step_rejected"); });
}

TEST_F(WorkflowFixtureCommandTest, AReadbackAcceptsItsOneStepAndAFailureStepAnswersTheFirstCode) {
  install();
  // A readback state takes another path than the walk above: one load is recorded and the step
  // "readback" is the one it accepts.
  record([](auto& s) {
    s.readback = true;
    s.progress.loads = 1;
  });
  // The step that opens the walk in a first process is refused here, and it sets the failure that
  // the rest of the test looks for.
  auto answer = report("calendar-open", {{"history", true}}, kChatLabel);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->error_text(), "workflows_step_rejected");
  answer = report("readback", {{"history", true}, {"content", true}}, kChatLabel);
  ASSERT_TRUE(answer);
  ASSERT_TRUE(answer->ok) << answer->error_text();
  EXPECT_EQ(answer->value["fresh"], true);
  // No calendar window was ever created in this test, hence null and not false.
  EXPECT_TRUE(answer->value["calendarVisible"].is_null());
  // The answer to a timeout is the code of the earlier refusal and not one about the timeout, so
  // the original cause is what gets reported.
  answer = report("driver-timeout", Json::object(), kChatLabel);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->error_text(), "workflows_step_rejected");
  // A record can be complete and hold a failure at once: the readback was accepted after a
  // refusal, and neither erases the other.
  record([](auto& s) {
    EXPECT_TRUE(s.complete);
    EXPECT_EQ(s.failure, "workflows_step_rejected");
  });
  const Json kept = Json::parse(testing::read_file(progress()));
  EXPECT_EQ(kept["contentMatches"], true);
  // Counts the refused calendar-open; the timeout report adds nothing to it.
  EXPECT_EQ(kept["unexpectedActions"], 1);
}

}  // namespace
}  // namespace quorvil::selfcheck::session_workflows
