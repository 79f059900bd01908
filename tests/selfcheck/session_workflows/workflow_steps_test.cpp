// The session-workflows referee over prepared records: the plan's calendar flags, each step's
// rule and refusal, the first failure kept, and the progress file written after each accepted
// step.
#include "selfcheck/session_workflows/workflow_steps.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "sealed_case/stage_guards.h"
#include "sealed_case/ui_check_case.h"
#include "selfcheck/session_workflows/workflow_fixture_command.h"
#include "support/golden_text.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck::session_workflows {
namespace {

namespace fs = std::filesystem;
constexpr const char* kChat = "chatbot";
constexpr const char* kCalendar = "session-calendar";
// The calendar has three states, not two: an empty optional stands for a window that no longer
// exists and must not be read as hidden.
constexpr CalendarShown kVisible = true;
constexpr CalendarShown kHidden = false;
constexpr CalendarShown kUnknown = std::nullopt;

// Both shares are listed from the start, so which one a dialog must name is decided by the step
// and not by what happens to be in the record. Counts and flags are left to reach().
sealed_case::SessionWorkflowsState prepared(const fs::path& root) {
  sealed_case::SessionWorkflowsState state;
  state.root = root;
  state.session_id = "quorvil-workflow-meeting-42";
  state.title = "Quorvil workflow meeting 42";
  state.shares = {{"share-s", "meeting_summary", "https://share.example/s"},
                  {"share-t", "meeting_transcript", "https://share.example/t"}};
  return state;
}

// The state at a step with the counts and flags the calendar, loading and sharing code would
// have kept by then.
void reach(sealed_case::SessionWorkflowsState& s, std::uint64_t step) {
  // The flags are those that must hold for the next step to be accepted, not those that the last
  // one left. At step 5 the calendar was opened twice, there was one request, acknowledgement and
  // load, and the summary counts as published and already reused, with one creation.
  s.step = step;
  auto& p = s.progress;
  // Already one at step 0, because an open is counted before the page reports it. It turns two
  // only from step 4, so a test of calendar-current, which is made at step 2, has to set the
  // second open itself.
  p.calendar_opens = step >= 4 ? 2 : 1;
  // One value goes to all three counts, as a proper hand-over has exactly one request, one
  // acknowledgement and one load.
  p.calendar_requests = p.calendar_acks = p.loads = step >= 2 ? 1 : 0;
  p.content_matches = step >= 2;
  p.summary_published = step >= 4;
  p.summary_reused = step >= 5;
  p.transcript_published = step >= 6;
  p.transcript_reused = step >= 7;
  // Steps 4 and 5 have one creation, step 6 and later have two, and earlier steps have none: the
  // dialogs that reuse a share add nothing.
  p.share_creates = step >= 6 ? 2 : step >= 4 ? 1 : 0;
}

// A copied link needs no address in the observation; the fallback, where the link is shown
// instead, is judged by the address as well.
WorkflowObserved copied(const char* id) { return {.copied = true, .share_id = id}; }

// A new folder and a new record for each test. The folder is declared first because the record's
// initializer takes its path.
class WorkflowStepsTest : public ::testing::Test {
 protected:
  testing::TempDir root;
  sealed_case::SessionWorkflowsState state = prepared(root.path());
};

// Ready takes a window that exists, is hidden, and a single load. The same record is asked with
// the three calendar states, so the differences come from the window alone.
TEST_F(WorkflowStepsTest, ThePlanTellsTheCalendarHiddenDestroyedAndVisible) {
  reach(state, 2);
  const auto hidden = session_workflows_plan(state, kHidden);
  EXPECT_EQ(hidden["calendarVisible"], false);
  EXPECT_EQ(hidden["calendarReady"], true);
  const auto destroyed = session_workflows_plan(state, kUnknown);
  // Null keeps a destroyed window apart from a hidden one for the page that reads the plan.
  EXPECT_TRUE(destroyed["calendarVisible"].is_null());
  EXPECT_EQ(destroyed["calendarReady"], false);
  const auto visible = session_workflows_plan(state, kVisible);
  EXPECT_EQ(visible["calendarVisible"], true);
  EXPECT_EQ(visible["calendarReady"], false);
  // Hidden, but a second load: not ready.
  state.progress.loads = 2;
  EXPECT_EQ(session_workflows_plan(state, kHidden)["calendarReady"], false);

  // The comparison covers order as well as names, so adding, renaming or moving a key of the plan
  // fails here.
  std::vector<std::string> keys;
  for (const auto& [key, value] : visible.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"ready", "mode", "fresh", "step", "sessionId", "title", "transcript",
                                            "summarySentinel", "calendarOpens", "calendarVisible", "calendarReady",
                                            "shares"}));
  EXPECT_EQ(visible["transcript"].get<std::string>().size(), 59u);
  // The whole entry is compared, so a further field on a share would fail too.
  EXPECT_EQ(visible["shares"][1], (core::Json{{"id", "share-t"}, {"kind", "meeting_transcript"},
                                              {"url", "https://share.example/t"}}));
}

// One call and what it leaves: its answer (a code, or the plan's step) and the record's failure
// and refusal count.
struct Row {
  const char* name;
  // The step reach() prepares the record for before the call.
  std::uint64_t at;
  // Applied after reach(), so it can spoil a single value of an otherwise acceptable record.
  std::function<void(sealed_case::SessionWorkflowsState&)> change;
  const char* step;
  const char* window;
  WorkflowObserved observed;
  CalendarShown calendar;
  const char* code;  // none: accepted
  // The step expected afterwards, for refusals too: a refused call must leave the record where it
  // was.
  std::uint64_t then;
};

// The table mostly sets an accepted call beside variants that differ in one point, so the code can
// be put down to that point.
TEST_F(WorkflowStepsTest, EachStepIsAcceptedOnlyOnWhatTheRecordAndTheCalendarShow) {
  const auto none = [](sealed_case::SessionWorkflowsState&) {};
  // Step numbers don't simply count calls: calendar-loaded is accepted at 2 and stays there, and
  // calendar-current goes from 2 straight to 4. Shares are accepted from 4 to 7, the summary's
  // twice and then the transcript's twice. A reuse needs an unchanged creation count: at step 5
  // that is 1, so 2 is refused, and at step 7 it is 2, so 3 is refused.
  const std::vector<Row> rows = {
      {"open", 0, none, "calendar-open", kChat, {.history = true}, kVisible, nullptr, 1},
      {"open, calendar hidden", 0, none, "calendar-open", kChat, {.history = true}, kHidden,
       "workflows_calendar_not_open", 0},
      {"open without the history", 0, none, "calendar-open", kChat, {}, kVisible, "workflows_calendar_not_open", 0},
      {"open from the calendar", 0, none, "calendar-open", kCalendar, {.history = true}, kVisible,
       "workflows_step_rejected", 0},
      {"select", 1, none, "calendar-select", kCalendar, {.week = true, .month = true, .timezone = true}, kVisible,
       nullptr, 2},
      {"select without the time zone", 1, none, "calendar-select", kCalendar, {.week = true, .month = true}, kVisible,
       "workflows_calendar_views_missing", 1},
      {"loaded", 2, none, "calendar-loaded", kChat, {.content = true}, kHidden, nullptr, 2},
      {"loaded, calendar destroyed", 2, none, "calendar-loaded", kChat, {.content = true}, kUnknown,
       "workflows_handoff_incomplete", 2},
      {"loaded, two acknowledgements", 2, [](auto& s) { s.progress.calendar_acks = 2; }, "calendar-loaded", kChat,
       {.content = true}, kHidden, "workflows_handoff_incomplete", 2},
      {"current", 2, [](auto& s) { s.progress.calendar_opens = 2; }, "calendar-current", kCalendar,
       {.current = true}, kVisible, nullptr, 4},
      {"current, opened once", 2, none, "calendar-current", kCalendar, {.current = true}, kVisible,
       "workflows_current_marker_missing", 2},
      {"current before the content", 2,
       [](auto& s) {
         // Set to the accepted value because too few opens gives the same code; this way the
         // refusal can come only from the missing content.
         s.progress.calendar_opens = 2;
         s.progress.content_matches = false;
       },
       "calendar-current", kCalendar, {.current = true}, kVisible, "workflows_current_marker_missing", 2},
      {"at step 3", 3, none, "shared", kChat, copied("share-s"), kHidden, "workflows_step_rejected", 3},
      {"at step 8", 8, none, "shared", kChat, copied("share-t"), kHidden, "workflows_step_rejected", 8},
      {"summary", 4, none, "shared", kChat, copied("share-s"), kHidden, nullptr, 5},
      {"summary shown with its link", 4, none, "shared", kChat,
       {.fallback = true, .share_id = "share-s", .url = "https://share.example/s"}, kHidden, nullptr, 5},
      {"another link shown", 4, none, "shared", kChat,
       {.fallback = true, .share_id = "share-s", .url = "https://share.example/x"}, kHidden,
       "workflows_copy_ack_missing", 4},
      {"no share yet", 4, [](auto& s) { s.shares.clear(); }, "shared", kChat, copied("share-s"), kHidden,
       "workflows_share_missing", 4},
      {"another share's dialog", 4, none, "shared", kChat, copied("share-t"), kHidden, "workflows_wrong_share_dialog",
       4},
      {"not published", 4, [](auto& s) { s.progress.summary_published = false; }, "shared", kChat, copied("share-s"),
       kHidden, "workflows_summary_not_published", 4},
      {"published again", 5, [](auto& s) { s.progress.share_creates = 2; }, "shared", kChat, copied("share-s"),
       kHidden, "workflows_summary_not_reused", 5},
      {"transcript", 6, none, "shared", kChat, copied("share-t"), kHidden, nullptr, 7},
      {"transcript not published", 6, [](auto& s) { s.progress.transcript_published = false; }, "shared", kChat,
       copied("share-t"), kHidden, "workflows_transcript_not_published", 6},
      {"transcript published again", 7, [](auto& s) { s.progress.share_creates = 3; }, "shared", kChat,
       copied("share-t"), kHidden, "workflows_transcript_not_reused", 7},
      {"readback in a first process", 0, none, "readback", kChat, {.history = true, .content = true}, kHidden,
       "workflows_step_rejected", 0},
      {"from the settings window", 0, none, "calendar-open", "settings", {.history = true}, kVisible,
       "workflows_window_rejected", 0},
  };
  for (const auto& row : rows) {
    // A new record for each row, since the first failure sticks to a record and would show up in
    // the rows after it.
    auto s = prepared(root.path());
    reach(s, row.at);
    // It has to follow reach(), which would overwrite the counts and flags it sets.
    row.change(s);
    const auto before = s.progress.unexpected_actions;
    auto answer = answer_workflow_call(s, row.step, row.window, row.observed, row.calendar);
    // Checked ahead of the branch because it holds for both outcomes.
    EXPECT_EQ(s.step, row.then) << row.name;
    if (!row.code) {
      ASSERT_TRUE(answer) << row.name << ": " << answer.error().message;
      EXPECT_EQ((*answer)["step"], row.then) << row.name;
      EXPECT_EQ(s.failure, std::nullopt) << row.name;
      continue;
    }
    ASSERT_FALSE(answer) << row.name;
    EXPECT_EQ(answer.error().message, row.code) << row.name;
    // A call from a foreign window is turned away without touching the record: it is neither
    // counted nor kept as the failure. The view makes this a comparison of text and not of
    // pointers.
    const bool counted = std::string_view(row.code) != "workflows_window_rejected";
    EXPECT_EQ(s.progress.unexpected_actions, before + (counted ? 1 : 0)) << row.name;
    // On a new record the refusal is the first one, so the code answered and the code kept must be
    // the same.
    EXPECT_EQ(s.failure, counted ? std::optional<std::string_view>(row.code) : std::nullopt) << row.name;
  }
}

// Nine calls lead to step 8: calendar-loaded is sent twice to show that repeating it does no harm,
// and calendar-current passes over 3.
TEST_F(WorkflowStepsTest, AFirstProcessRunsItsEightStepsAndTheLastCompletesIt) {
  struct Call {
    const char* step;
    const char* window;
    WorkflowObserved observed;
    CalendarShown calendar;
  };
  const Call calls[] = {
      {"calendar-open", kChat, {.history = true}, kVisible},
      {"calendar-select", kCalendar, {.week = true, .month = true, .timezone = true}, kVisible},
      {"calendar-loaded", kChat, {.content = true}, kHidden},
      {"calendar-loaded", kChat, {.content = true}, kHidden},
      {"calendar-current", kCalendar, {.current = true}, kVisible},
      {"shared", kChat, copied("share-s"), kHidden},
      {"shared", kChat, {.fallback = true, .share_id = "share-s", .url = "https://share.example/s"}, kHidden},
      {"shared", kChat, copied("share-t"), kHidden},
      {"shared", kChat, copied("share-t"), kHidden},
  };
  // The step expected after each call, index for index with the calls above.
  const std::uint64_t steps[] = {1, 2, 2, 2, 4, 5, 6, 7, 8};
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    // What the calendar, loading and sharing code count on the way.
    reach(state, state.step);
    // Overrides what reach() set, for the sake of the fifth call: the record is still at step 2
    // then, for which reach() gives one open, but calendar-current needs two. For the later calls
    // both give two.
    state.progress.calendar_opens = i >= 4 ? 2 : 1;
    // Checked before every call, so completion can't come earlier than with the last one.
    EXPECT_FALSE(state.complete) << i;
    auto answer = answer_workflow_call(state, calls[i].step, calls[i].window, calls[i].observed, calls[i].calendar);
    ASSERT_TRUE(answer) << i << ": " << answer.error().message;
    EXPECT_EQ(state.step, steps[i]) << i;
  }
  EXPECT_TRUE(state.complete);
  EXPECT_EQ(state.failure, std::nullopt);
  // Repeated after its acceptance.
  EXPECT_EQ(answer_workflow_call(state, "shared", kChat, copied("share-t"), kHidden).error().message,
            "workflows_step_rejected");

  // The file was written again after each accepted step, so what is compared is the state after
  // the last one; the refused repeat must not have spoiled it.
  const auto text = testing::read_file(root / std::string(kWorkflowsProgressFile));
  EXPECT_EQ(text, testing::golden_text("selfcheck/session-workflows-progress.json", text));
  struct stat info {};
  ASSERT_EQ(::stat((root / std::string(kWorkflowsProgressFile)).c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A readback has one step of its own and doesn't move the step number. Three foreign steps and one
// incomplete readback are refused first, to show that refusals don't block the final acceptance.
TEST_F(WorkflowStepsTest, AReadbackAcceptsOnlyItsReadbackAndCompletes) {
  state.readback = true;
  state.progress.loads = 1;
  // The observation sent is the one a correct readback carries, so it is the step's name that is
  // refused here and not what was seen.
  for (const char* step : {"calendar-open", "calendar-loaded", "shared"}) {
    EXPECT_EQ(answer_workflow_call(state, step, kChat, {.history = true, .content = true}, kUnknown).error().message,
              "workflows_step_rejected")
        << step;
  }
  EXPECT_EQ(answer_workflow_call(state, "readback", kChat, {.history = true}, kUnknown).error().message,
            "workflows_readback_ui_missing");
  auto answer = answer_workflow_call(state, "readback", kChat, {.history = true, .content = true}, kUnknown);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ((*answer)["fresh"], true);
  EXPECT_TRUE(state.complete);
  EXPECT_TRUE(state.progress.ui_mounted);
  EXPECT_TRUE(state.progress.content_matches);
  EXPECT_EQ(state.step, 0u);
  // Three foreign steps and one readback without the content make four. The accepted readback adds
  // none.
  EXPECT_EQ(state.progress.unexpected_actions, 4u);
  // Completing doesn't wipe the failure: the record is complete and still carries the first
  // refusal, not the later workflows_readback_ui_missing.
  EXPECT_EQ(state.failure, "workflows_step_rejected");
}

// What is answered and what is kept can differ. A driver's timeout or error is answered with the
// failure already kept, while a visible page error is answered with its own code and still doesn't
// replace the kept one.
TEST_F(WorkflowStepsTest, OnlyTheFirstFailureIsKept) {
  reach(state, 5);
  // At step 5 the summary should be reused, so a second creation means that it was published
  // again.
  state.progress.share_creates = 2;
  EXPECT_EQ(answer_workflow_call(state, "shared", kChat, copied("share-s"), kHidden).error().message,
            "workflows_summary_not_reused");
  // The copy check had passed.
  EXPECT_TRUE(state.progress.copy_or_fallback);
  EXPECT_EQ(answer_workflow_call(state, "driver-timeout", kChat, {}, kHidden).error().message,
            "workflows_summary_not_reused");
  EXPECT_EQ(answer_workflow_call(state, "driver-error", kChat, {}, kHidden).error().message,
            "workflows_summary_not_reused");
  EXPECT_EQ(answer_workflow_call(state, "plan", kChat, {.error = true}, kHidden).error().message,
            "workflows_ui_error_visible");
  EXPECT_EQ(state.failure, "workflows_summary_not_reused");
  // Only the refused step counts; the two driver reports and the visible error leave the number
  // alone.
  EXPECT_EQ(state.progress.unexpected_actions, 1u);

  // With nothing kept before, the visible error becomes the failure itself, here reported from the
  // calendar window.
  auto fresh = prepared(root.path());
  EXPECT_EQ(answer_workflow_call(fresh, "plan", kCalendar, {.error = true}, kHidden).error().message,
            "workflows_ui_error_visible");
  EXPECT_EQ(fresh.failure, "workflows_ui_error_visible");
  // On a new record the timeout is kept as the failure, so the driver error that follows is
  // answered with the timeout's code.
  auto timed_out = prepared(root.path());
  EXPECT_EQ(answer_workflow_call(timed_out, "driver-timeout", kChat, {}, kHidden).error().message,
            "workflows_driver_timeout");
  EXPECT_EQ(answer_workflow_call(timed_out, "driver-error", kChat, {}, kHidden).error().message,
            "workflows_driver_timeout");
}

TEST_F(WorkflowStepsTest, AFolderInTheTemporaryFilesPlaceFailsEveryWriteAndTheCaseMovesOn) {
  // The progress is first written under this name, and a folder there can't be opened as a file,
  // so each write fails without any change to permissions.
  fs::create_directory(root / ".session-workflows-progress.json.new");
  reach(state, 0);
  EXPECT_EQ(answer_workflow_call(state, "calendar-open", kChat, {.history = true}, kVisible).error().message,
            "report_write_failed");
  // Sets the step outright, so the second call doesn't depend on how far the first one got.
  reach(state, 1);
  EXPECT_EQ(answer_workflow_call(state, "calendar-select", kCalendar, {.week = true, .month = true, .timezone = true},
                                 kVisible)
                .error()
                .message,
            "report_write_failed");
  // The step is taken before the file is written: the answer is an error, yet the record has gone
  // from 1 to 2 and holds the views that were seen.
  EXPECT_EQ(state.step, 2u);
  EXPECT_TRUE(state.progress.week_view);
  // A failed write is answered to the caller but isn't kept as the case's failure.
  EXPECT_EQ(state.failure, std::nullopt);
  EXPECT_FALSE(fs::exists(root / std::string(kWorkflowsProgressFile)));
}

TEST_F(WorkflowStepsTest, TheCommandRefusesOutsideItsCaseAndIsNotReadyBeforeItsRecord) {
  // The case and its record are process-wide, so what earlier tests left is removed before the
  // command is asked without them.
  sealed_case::clear_ui_check_case();
  sealed_case::clear_check_stages();
  // Goes through the command itself and not the referee, because the checks for the case and for
  // the record are made there.
  const auto call = [] {
    return testing::run(standalone_session_workflow_fixture("plan", {}, host::CallingWindow{"chatbot"}, {}));
  };
  EXPECT_EQ(call().error().message, "sealed_workflows_required");
  sealed_case::UiCheckCase record;
  record.which = sealed_case::kSessionWorkflowsMode;
  ASSERT_TRUE(sealed_case::init_capture_check_state(record));
  // With the case armed but no record installed yet the answer is a success that says not ready,
  // and the whole object is compared, so nothing else of the plan may be in it.
  EXPECT_EQ(call(), (core::Json{{"ready", false}}));
  sealed_case::clear_ui_check_case();
}

}  // namespace
}  // namespace quorvil::selfcheck::session_workflows
