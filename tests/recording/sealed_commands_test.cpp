// The seven guarded commands through the dispatcher: without a sealed case they go unguarded
// and nothing is recorded; in the whole-monitor case each is admitted only at its step, the
// refusal is the command's error and the case fails; the recording UI case likewise, its resume
// checked against the meeting's screenshots as the application reads them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/screen_context_seams.h"
#include "sealed_case/recording_ui_case.h"
#include "sealed_case/ui_check_case.h"
#include "sealed_case/sealed_case_guard.h"
#include "storage/session_record.h"
#include "sealed_case/ui_check_root_marker.h"
#include "support/case_records.h"
#include "support/recording_app.h"

namespace quorvil::recording {
namespace sealed_commands_test {

namespace fs = std::filesystem;
using sealed_case::WholeMonitorCaseState;

constexpr storage::UserId kAccount = 7;
// The refusal of the whole-monitor case; the recording UI case answers with a different text.
constexpr const char* kRejected = "Sealed monitor action rejected";

// Runs commands through the application harness against the process's sealed case state. A test
// first selects a case with run_case, or leaves it out, then installs a record and sets its step
// before calling commands.
class SealedCommandsTest : public RecordingTest {
 protected:
  // The canonical form resolves symbolic links and needs an existing directory. The marker is
  // written here so that it is in place before a test body builds or installs a record.
  SealedCommandsTest() : m_root(fs::canonical(dir())) {
    testing::write_file(m_root / std::string(sealed_case::kStandaloneUiMarker),
                        std::string(sealed_case::kStandaloneUiMarkerContent));
  }
  // The tests pass 6 for the whole-monitor case and 5 for the recording UI case. A failed
  // assertion in this helper returns from the helper, not from the calling test.
  void run_case(int which) {
    sealed_case::UiCheckCase record;
    record.which = which;
    ASSERT_TRUE(sealed_case::init_capture_check_state(record));
  }

  // The record as a fresh first run at `step`, mounted ready, with the case's meeting.
  void reset_case(std::uint64_t step, std::optional<std::string> meeting = std::nullopt) {
    ASSERT_TRUE(sealed_case::with_whole_monitor_case([&](WholeMonitorCaseState& state) {
      // Replaces the whole record, so counters, phase and ticket from an earlier row are dropped.
      // It has to come before the assignments below, which it would otherwise overwrite.
      state = sealed_case::new_whole_monitor_case(m_root, kAccount, false, false);
      state.mounted_ready = true;
      state.case_step = step;
      // Without a meeting the record is ready for a start, which fills in the id itself.
      state.session_id = std::move(meeting);
    }));
  }

  // Hands out a copy, so checks run outside the callback and later commands don't change it. If
  // the callback does not run, the result is a default-constructed state.
  WholeMonitorCaseState state() {
    WholeMonitorCaseState copy;
    sealed_case::with_whole_monitor_case([&](WholeMonitorCaseState& state) { copy = state; });
    return copy;
  }

  // "ok", or the error the page sees: an envelope's or the rejection's.
  std::string outcome(const std::string& command, core::Json args = core::Json::object()) {
    auto answer = harness.call(command, std::move(args));
    // Failures can arrive at three levels, checked from the outside in: no answer at all, an
    // envelope that is not ok, and an ok envelope whose value carries a success other than true.
    if (!answer) return answer.error().message;
    if (!answer->ok) return answer->error_text();
    if (answer->value.is_object() && answer->value.contains("success") && answer->value["success"] != true) {
      // A missing error text gives an empty string, which still differs from "ok". A value without
      // a success field passes as "ok".
      return answer->value.value("error", std::string());
    }
    return "ok";
  }

  testing::EmptyCaseRecords m_records;
  fs::path m_root;
};

TEST_F(SealedCommandsTest, TheWholeMonitorCaseAdmitsTheStartAndRefusesWhatIsNotAtItsStep) {
  run_case(6);
  // The case is selected but no record is installed yet, so the start is refused with a text of
  // its own rather than as an action out of step.
  EXPECT_EQ(outcome("start_recording", {{"sessionName", "Standup"}}), "Sealed monitor case not ready");
  ASSERT_TRUE(
      sealed_case::install_whole_monitor_case(sealed_case::new_whole_monitor_case(m_root, kAccount, false, false)));
  reset_case(1);
  use_realtime_peer();
  auto started = harness.call("start_recording", {{"sessionName", "Standup"}});
  // Asserted as a whole because the id is read from the value next, and a failed start may not
  // carry one.
  ASSERT_TRUE(started && started->ok && started->value["success"] == true);
  const std::string id = started->value["data"]["id"].get<std::string>();
  // An admitted start is counted, binds the new meeting to the case and leaves no ticket pending.
  EXPECT_EQ(state().report.starts, 1u);
  EXPECT_EQ(state().session_id, id);
  EXPECT_FALSE(state().pending_ticket);
  EXPECT_EQ(outcome("pause_recording"), kRejected);
  EXPECT_EQ(state().report.phase, "whole_monitor_action_rejected");
  EXPECT_EQ(state().report.unexpected_actions, 1u);
  // Read from storage to show that the refused pause never reached the meeting.
  EXPECT_EQ(storage::load_session_metadata(root(), id)->state, storage::SessionState::Recording);

  struct Case {
    const char* name;
    std::uint64_t step;
    std::string command;
    core::Json args;
  };
  // Built after the start because the rows need the real meeting id. The two screenshot rows
  // separate the reasons: step 2 with the right meeting, then step 3 with an "x" appended to the
  // id.
  const std::vector<Case> cases = {
      {"a resume", 5, "resume_recording", core::Json::object()},
      {"AI off", 2, "set_recording_ai_screenshots", {{"sessionId", id}, {"enabled", false}}},
      {"a screenshot before its step", 2, "capture_manual_screenshot", {{"sessionId", id}}},
      {"a screenshot of another meeting", 3, "capture_manual_screenshot", {{"sessionId", id + "x"}}},
      {"a finish before its step", 3, "finish_recording", core::Json::object()},
      {"a load before its step", 8, "load_session", {{"sessionId", id}}},
  };
  for (const auto& c : cases) {
    // Resetting per row keeps the count at exactly 1; otherwise it would add up over the rows, and
    // a rejected phase left by one row would hide a missing refusal in the next.
    reset_case(c.step, id);
    EXPECT_EQ(outcome(c.command, c.args), kRejected) << c.name;
    EXPECT_EQ(state().report.phase, "whole_monitor_action_rejected") << c.name;
    EXPECT_EQ(state().report.unexpected_actions, 1u) << c.name;
  }
  EXPECT_EQ(storage::load_session_metadata(root(), id)->state, storage::SessionState::Recording);
}

TEST_F(SealedCommandsTest, WithoutACaseTheCommandsGoUnguardedAndRecordNothing) {
  // An installed record is not a case while no whole-monitor check runs.
  ASSERT_TRUE(
      sealed_case::install_whole_monitor_case(sealed_case::new_whole_monitor_case(m_root, kAccount, false, false)));
  // Ready at step 1, the setting in which the whole-monitor test has its start admitted and
  // counted, so an unchanged record afterwards shows that the guard did not run.
  reset_case(1);
  const std::string meeting = "2026-01-02_030405_Fixture";
  // The start comes last, so the other commands run before this test has started a recording.
  const std::vector<std::pair<std::string, core::Json>> calls = {
      {"pause_recording", core::Json::object()},
      {"resume_recording", core::Json::object()},
      {"finish_recording", core::Json::object()},
      {"set_recording_ai_screenshots", {{"sessionId", meeting}, {"enabled", true}}},
      {"set_recording_ai_screenshots", {{"sessionId", meeting}, {"enabled", false}}},
      {"capture_manual_screenshot", {{"sessionId", meeting}}},
      {"load_session", {{"sessionId", meeting}}},
      {"start_recording", {{"sessionName", "Standup"}}},
  };
  // The start reaches the realtime service, which answers at once.
  use_realtime_peer();
  for (const auto& [command, args] : calls) {
    // Ordinary failures are acceptable here, for instance for a meeting that cannot be loaded. The
    // check looks for the prefix that the guard refusals in these tests share.
    EXPECT_FALSE(outcome(command, args).starts_with("Sealed")) << command;
  }
  const auto after = state();
  EXPECT_EQ(after.report, sealed_case::new_whole_monitor_case(m_root, kAccount, false, false).report);
  EXPECT_FALSE(after.pending_ticket || after.session_id);
  // The empty ticket above could also mean one that was issued and used up; a counter still at 0
  // shows that none was issued, even for the start.
  EXPECT_EQ(after.ticket_counter, 0u);
}

TEST_F(SealedCommandsTest, TheRecordingUiCaseAdmitsItsPauseAndResumeAndRefusesAnActionOutOfStep) {
  run_case(5);
  app::register_screen_context(harness.app());
  EXPECT_EQ(outcome("start_recording", {{"sessionName", "Standup"}}), "Sealed recording UI is not ready");
  auto initial = sealed_case::initial_recording_ui_case(m_root, kAccount, false, false);
  // Armed and step are set on the local record before it is moved into place; later changes go
  // through the update function.
  initial.armed = true;
  initial.step = 1;
  ASSERT_TRUE(sealed_case::install_recording_ui_state(std::move(initial)));
  // Changes the step alone, unlike reset_case, so the meeting, lease and counters gathered by
  // earlier commands stay for the final checks.
  const auto at_step = [](std::uint64_t step) {
    sealed_case::update_recording_ui_state([step](sealed_case::RecordingUiCaseState& s) { s.step = step; });
  };
  use_realtime_peer();
  auto started = harness.call("start_recording", {{"sessionName", "Standup"}});
  ASSERT_TRUE(started && started->ok && started->value["success"] == true);
  const std::string id = started->value["data"]["id"].get<std::string>();
  EXPECT_EQ(sealed_case::recording_ui_state()->session_id, id);
  at_step(5);
  EXPECT_EQ(outcome("pause_recording"), "ok");
  at_step(7);
  EXPECT_EQ(outcome("resume_recording"), "ok");
  // A copy taken before the refused pause, so the report checked below still shows 0 unexpected
  // actions.
  const auto resumed = *sealed_case::recording_ui_state();
  EXPECT_TRUE(resumed.lease);
  // No screenshot was taken in this meeting, so the resume has no references to record.
  EXPECT_TRUE(resumed.references_at_resume.empty());
  const auto& r = resumed.report;
  // Starts, pauses, resumes and unexpected actions are compared as one list, so a failure prints
  // all four.
  EXPECT_EQ(std::vector<std::uint64_t>({r.starts, r.pauses, r.resumes, r.unexpected_actions}),
            std::vector<std::uint64_t>({1, 1, 1, 0}));
  EXPECT_TRUE(r.start_clicked && r.pause_confirmed && r.resume_confirmed);
  // A second pause at the resume's step is refused and fails the case; the meeting records on.
  EXPECT_EQ(outcome("pause_recording"), "Sealed recording UI action is not ready");
  // Read afresh, since the earlier copy does not see the rejection.
  EXPECT_EQ(sealed_case::recording_ui_state()->report.phase, "recording_ui_action_rejected");
  EXPECT_EQ(storage::load_session_metadata(root(), id)->state, storage::SessionState::Recording);
}

}  // namespace sealed_commands_test
}  // namespace quorvil::recording
