// The sealed-case guard and recorder: the whole-monitor and recording UI cases' admissions in
// their order and their refusals, the outcomes they record, the settings-recovery case's one
// history load, and no case at all.
#include "sealed_case/sealed_case_guard.h"
#include "sealed_case/recording_ui_guard.h"

#include <gtest/gtest.h>

#include <functional>

#include "sealed_case/check_stages.h"
#include "sealed_case/recording_ui_case.h"
#include "sealed_case/stage_guards.h"
#include "sealed_case/ui_check_case.h"
#include "storage/account_scope.h"
#include "sealed_case/ui_check_root_marker.h"
#include "support/scoped_cwd.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::sealed_case {
namespace sealed_case_guard_test {

namespace fs = std::filesystem;
using A = SealedAction;

// Also picks the scope folder under sessions where the meeting's folder is made. Tests use
// kAccount + 1 as a different signed-in account.
constexpr storage::UserId kAccount = 41;
constexpr const char* kMeeting = "2026-01-02_030405_Fixture";

// Flattens the three possible answers into one string that the tables can compare: an error gives
// its message, an admitted action gives "ticket" and its sequence, and a success without a ticket
// gives "no case".
std::string answer_of(const core::Result<std::optional<SealedTicket>>& answer) {
  if (!answer) return answer.error().message;
  return *answer ? "ticket " + std::to_string((*answer)->sequence) : "no case";
}

// A marked root run as the checks run it: its own home, data and sessions folders, the working
// directory there and the account signed in.
class SealedCaseGuardTest : public ::testing::Test {
 protected:
  // canonical resolves links in the temporary path. A recording UI root reached through a link is
  // refused, as a row below shows, so the ordinary rows need a resolved root.
  SealedCaseGuardTest() : m_root(fs::canonical(m_dir.path()) / "root") {
    fs::create_directories(m_root / "home");
    fs::create_directories(m_root / "data");
    fs::create_directories(m_root / "sessions" / storage::account_scope_for_user(kAccount) / kMeeting);
    testing::write_file(m_root / std::string(sealed_case::kStandaloneUiMarker),
                        std::string(sealed_case::kStandaloneUiMarkerContent));
    // The sessions variable must name this root's own sessions folder: the row that points it
    // elsewhere has its start refused.
    m_env.set("HOME", (m_root / "home").string())
        .set("XDG_DATA_HOME", (m_root / "data").string())
        .set("QUORVIL_SESSIONS_DIR", (m_root / "sessions").string());
    // Held in an optional because the directory must exist before it is entered, and the lines
    // above have only just created it.
    m_cwd.emplace(m_root);
    storage::set_active_account_scope(kAccount);
  }
  ~SealedCaseGuardTest() override {
    // These records are shared by the whole process, so they are put back for the next test. The
    // whole-monitor record is not among them: it outlives the test, and reset_case overwrites it
    // in place.
    storage::set_active_account_scope(std::nullopt);
    sealed_case::clear_ui_check_case();
    sealed_case::clear_check_stages();
    sealed_case::clear_recording_ui_state();
    // Loaders installed by the tests can capture a test's local variables by reference. Those are
    // gone by now, so the loader must not stay installed.
    install_resume_reference_loader(nullptr);
  }

  // The number selects which case guards the actions. Here 6 and 8 run the whole-monitor case, 5
  // and 7 the recording UI case, and the settings and workflows cases have named constants.
  void run_case(int which) {
    sealed_case::UiCheckCase record;
    record.which = which;
    ASSERT_TRUE(sealed_case::init_capture_check_state(record));
  }

  // The whole-monitor record as a fresh case at `step`, mounted ready.
  void reset_case(std::uint64_t step, bool readback = false, std::optional<std::string> meeting = std::nullopt) {
    // Overwrites the record through the callback, so a test must have installed one first. The
    // whole state is replaced, which drops any failure, count and pending ticket and makes the
    // next ticket number 1 again.
    ASSERT_TRUE(with_whole_monitor_case([&](WholeMonitorCaseState& state) {
      state = new_whole_monitor_case(m_root, kAccount, readback, false);
      state.mounted_ready = true;
      state.case_step = step;
      state.session_id = std::move(meeting);
    }));
  }

  // Returns a snapshot, or a default-built state if the callback is not run. The epoch is reached
  // through a pointer, so a snapshot does not freeze its value.
  WholeMonitorCaseState state() {
    WholeMonitorCaseState copy;
    with_whole_monitor_case([&](WholeMonitorCaseState& state) { copy = state; });
    return copy;
  }

  // Order matters at teardown: members are destroyed in reverse, so the working directory and
  // environment guards go before the temporary directory they refer to.
  testing::TempDir m_dir;
  fs::path m_root;
  testing::ScopedEnv m_env;
  std::optional<testing::ScopedCwd> m_cwd;
};

TEST_F(SealedCaseGuardTest, WithoutACaseEveryActionIsUnguardedAndNothingIsRecorded) {
  for (auto action : {A::StartRecording, A::EnableAiScreenshots, A::ManualScreenshot, A::PauseRecording,
                      A::ResumeRecording, A::FinishRecording, A::DisableAiScreenshots, A::LoadSession}) {
    EXPECT_EQ(answer_of(guard_sealed_case_action(action, kMeeting)), "no case");
  }
  // A default-built ticket with a failed outcome would fail a running case. With no case it must
  // have no effect, not even creating a record.
  record_sealed_case_action(SealedTicket{}, kMeeting, false);
  // Holds as long as no whole-monitor record has been installed in this process. The fixture does
  // not clear that record, so this test stands ahead of those that install one.
  EXPECT_EQ(whole_monitor_case(), nullptr);
}

TEST_F(SealedCaseGuardTest, TheWholeMonitorCaseAdmitsEachActionOnlyAtItsStep) {
  run_case(6);
  // The case is selected but has no record yet. The answer is a refusal and not "no case", so a
  // selected case never lets this start through unguarded before it is ready.
  EXPECT_EQ(answer_of(guard_sealed_case_action(A::StartRecording, std::nullopt)), "Sealed monitor case not ready");
  ASSERT_TRUE(install_whole_monitor_case(new_whole_monitor_case(m_root, kAccount, false, false)));
  struct Case {
    const char* name;
    // Runs just before the row's action and rebuilds the record, so each row starts from an
    // accepted state with one thing changed.
    std::function<void()> arrange;
    A action;
    std::optional<std::string> meeting;
    std::string expected;
  };
  const std::string other = "2026-01-02_030405_Other";
  const std::vector<Case> cases = {
      {"a start at step 1", [&] { reset_case(1); }, A::StartRecording, std::nullopt, "ticket 1"},
      {"the wrong step", [&] { reset_case(2); }, A::StartRecording, std::nullopt, "Sealed monitor action rejected"},
      {"a pause", [&] { reset_case(1, false, kMeeting); }, A::PauseRecording, kMeeting,
       "Sealed monitor action rejected"},
      {"not mounted", [&] {
         reset_case(1);
         with_whole_monitor_case([](WholeMonitorCaseState& s) { s.mounted_ready = false; });
       }, A::StartRecording, std::nullopt, "Sealed monitor action rejected"},
      {"a pending ticket", [&] {
         // The arranged call takes ticket 1 and leaves it pending, so the row's own identical call
         // is the second one and is refused until an outcome is recorded.
         reset_case(1);
         ASSERT_TRUE(guard_sealed_case_action(A::StartRecording, std::nullopt));
       }, A::StartRecording, std::nullopt, "Sealed monitor action rejected"},
      {"AI on at step 2", [&] { reset_case(2, false, kMeeting); }, A::EnableAiScreenshots, kMeeting, "ticket 1"},
      {"another meeting", [&] { reset_case(3, false, kMeeting); }, A::ManualScreenshot, other,
       "Sealed monitor action rejected"},
      {"no meeting given", [&] { reset_case(3, false, kMeeting); }, A::ManualScreenshot, std::nullopt,
       "Sealed monitor action rejected"},
      {"a meeting the case has not", [&] { reset_case(3); }, A::ManualScreenshot, kMeeting,
       "Sealed monitor action rejected"},
      {"a readback start", [&] { reset_case(1, true); }, A::StartRecording, std::nullopt,
       "Sealed monitor action rejected"},
      {"a readback load", [&] { reset_case(9, true, kMeeting); }, A::LoadSession, kMeeting, "ticket 1"},
      {"another account", [&] {
         reset_case(1);
         storage::set_active_account_scope(kAccount + 1);
       }, A::StartRecording, std::nullopt, "Sealed monitor action rejected"},
      {"the sessions root elsewhere", [&] {
         // The home folder exists inside the same root, so the refusal comes from where the
         // sessions root points and not from a missing directory.
         reset_case(1);
         m_env.set("QUORVIL_SESSIONS_DIR", (m_root / "home").string());
       }, A::StartRecording, std::nullopt, "Sealed monitor action rejected"},
      {"an earlier failure", [&] {
         reset_case(1);
         with_whole_monitor_case([](WholeMonitorCaseState& s) { record_whole_monitor_failure(s, "whole_monitor_cancelled"); });
       }, A::StartRecording, std::nullopt, "Sealed monitor action rejected"},
  };
  for (const auto& c : cases) {
    c.arrange();
    // Read after the arrangement, which may already have added to the count: the row with an
    // earlier failure starts at 1 and its refusal makes it 2.
    const auto before = state().report.unexpected_actions;
    EXPECT_EQ(answer_of(guard_sealed_case_action(c.action, c.meeting)), c.expected) << c.name;
    const auto after = state();
    if (c.expected.starts_with("ticket")) {
      // An admitted action leaves its own sequence pending. It is 1 in each of these rows because
      // reset_case renewed the record.
      EXPECT_EQ(after.pending_ticket, 1u) << c.name;
      EXPECT_FALSE(after.failure_code) << c.name;
    } else {
      EXPECT_EQ(after.report.unexpected_actions, before + 1) << c.name;
      // On a refusal the phase shows the failure code, and the case can neither count as passed
      // nor stay open.
      EXPECT_EQ(after.report.phase, after.failure_code.value_or("")) << c.name;
      EXPECT_FALSE(after.report.passed || after.sealed_case_open) << c.name;
    }
    // Rows may have changed the account or the sessions root, and reset_case touches neither, so
    // both are restored before the next row.
    storage::set_active_account_scope(kAccount);
    m_env.set("QUORVIL_SESSIONS_DIR", (m_root / "sessions").string());
  }
  reset_case(1);
  with_whole_monitor_case([](WholeMonitorCaseState& s) { record_whole_monitor_failure(s, "whole_monitor_cancelled"); });
  (void)guard_sealed_case_action(A::StartRecording, std::nullopt);
  // The refused start adds to the count but does not replace the first failure: this case reports
  // the cause that came first.
  EXPECT_EQ(state().report.phase, "whole_monitor_cancelled");
  // AI off is refused at every step.
  for (std::uint64_t step = 0; step <= 9; ++step) {
    // The record is renewed for each step because a refusal leaves a failure behind, and after
    // that any action would be refused whatever its step.
    reset_case(step, false, kMeeting);
    EXPECT_EQ(answer_of(guard_sealed_case_action(A::DisableAiScreenshots, kMeeting)), "Sealed monitor action rejected");
    EXPECT_EQ(state().report.phase, "whole_monitor_action_rejected");
  }
}

TEST_F(SealedCaseGuardTest, TheRecorderCountsWhatSucceededAndFailsTheCaseOnAnythingElse) {
  run_case(8);
  // The suite's process keeps the record an earlier test installed; reset_case renews it.
  (void)install_whole_monitor_case(new_whole_monitor_case(m_root, kAccount, false, true));
  reset_case(1);
  // No meeting exists yet at the start. The meeting given with its outcome becomes the case's
  // session_id, and later actions must name that one.
  auto start = guard_sealed_case_action(A::StartRecording, std::nullopt);
  // Two checks: the first that the guard did not refuse, the second that it gave a ticket. An
  // answer of "no case" would pass the first alone.
  ASSERT_TRUE(start && *start);
  record_sealed_case_action(*start, kMeeting, true);
  EXPECT_EQ(state().session_id, kMeeting);
  EXPECT_EQ(state().report.starts, 1u);
  EXPECT_FALSE(state().pending_ticket);
  // AI on opens the sealed case and moves the epoch; the finish closes it again.
  with_whole_monitor_case([](WholeMonitorCaseState& s) { s.case_step = 2; });
  // The number is read out now because a copy of the state shares the counter; a kept copy would
  // show the new value after the guard moves it.
  const auto epoch = state().epoch->load();
  auto ai = guard_sealed_case_action(A::EnableAiScreenshots, kMeeting);
  ASSERT_TRUE(ai && *ai);
  // The guard itself opens the case and moves the epoch, before the outcome is recorded; the
  // recorder then sets the enabled flag and the count.
  EXPECT_TRUE(state().sealed_case_open);
  EXPECT_EQ(state().epoch->load(), epoch + 1);
  record_sealed_case_action(*ai, kMeeting, true);
  EXPECT_TRUE(state().report.ai_enabled);
  EXPECT_EQ(state().report.ai_enables, 1u);
  with_whole_monitor_case([](WholeMonitorCaseState& s) { s.case_step = 3; });
  auto manual = guard_sealed_case_action(A::ManualScreenshot, kMeeting);
  ASSERT_TRUE(manual && *manual);
  // The sequence runs on within one record: the start took 1, AI on took 2, so the manual
  // screenshot gets 3.
  EXPECT_EQ((*manual)->sequence, 3u);
  record_sealed_case_action(*manual, kMeeting, true);
  EXPECT_TRUE(state().report.manual_saved);
  // The test sets the steps by hand: 1 for the start, 2 for AI on, 3 for the manual screenshot, 8
  // for the finish and 9 for a load.
  with_whole_monitor_case([](WholeMonitorCaseState& s) { s.case_step = 8; });
  auto finish = guard_sealed_case_action(A::FinishRecording, kMeeting);
  ASSERT_TRUE(finish && *finish);
  // The closing also happens in the guard: the case is shut as soon as the finish is admitted,
  // whatever outcome follows.
  EXPECT_FALSE(state().sealed_case_open);
  record_sealed_case_action(*finish, kMeeting, true);
  EXPECT_EQ(state().report.finishes, 1u);
  EXPECT_EQ(state().report.unexpected_actions, 0u);

  struct Case {
    const char* name;
    std::optional<std::string> meeting;
    bool succeeded;
    bool stale_ticket;
  };
  const std::vector<Case> failures = {
      {"a failed load", kMeeting, false, false},
      {"no meeting", std::nullopt, true, false},
      {"another meeting", "2026-01-02_030405_Other", true, false},
      {"a stale ticket", kMeeting, true, true},
  };
  // In each row the load is admitted properly and only the recorded outcome is wrong, so the
  // failure comes from the recorder and not from the guard.
  for (const auto& c : failures) {
    reset_case(9, false, kMeeting);
    auto load = guard_sealed_case_action(A::LoadSession, kMeeting);
    ASSERT_TRUE(load && *load) << c.name;
    auto ticket = **load;
    // The pending ticket is 1 and this one becomes 2. The mismatch fails the case even though the
    // meeting is right and the load succeeded.
    if (c.stale_ticket) ticket.sequence += 1;
    record_sealed_case_action(ticket, c.meeting, c.succeeded);
    const auto after = state();
    EXPECT_EQ(after.report.phase, "whole_monitor_action_failed") << c.name;
    EXPECT_EQ(after.report.unexpected_actions, 1u) << c.name;
    EXPECT_EQ(after.report.loads, 0u) << c.name;
    // A bad outcome still uses up the pending ticket, even when the ticket offered was not the
    // pending one.
    EXPECT_FALSE(after.pending_ticket) << c.name;
  }
  // An earlier failure stays the phase.
  reset_case(9, false, kMeeting);
  auto load = guard_sealed_case_action(A::LoadSession, kMeeting);
  ASSERT_TRUE(load && *load);
  with_whole_monitor_case([](WholeMonitorCaseState& s) { record_whole_monitor_failure(s, "whole_monitor_cancelled"); });
  record_sealed_case_action(*load, kMeeting, false);
  EXPECT_EQ(state().report.phase, "whole_monitor_cancelled");
  // The recorded failure counts 1 and the failed load another, while the phase keeps the first
  // code.
  EXPECT_EQ(state().report.unexpected_actions, 2u);
}

TEST_F(SealedCaseGuardTest, TheSettingsCaseAdmitsOneHistoryLoadAndItsGuardsRefuseTheRest) {
  run_case(sealed_case::kSettingsRecoveryMode);
  // Selecting the case without installing its state refuses the load, as in the whole-monitor
  // case.
  EXPECT_EQ(answer_of(guard_sealed_case_action(A::LoadSession, kMeeting)), "settings_case_not_ready");
  ASSERT_TRUE(sealed_case::install_settings_recovery_state(
      sealed_case::SettingsRecoveryState{.root = m_root, .session_id = kMeeting, .account = kAccount, .step = 12}));
  // Copies the state while the temporary lock lives. The lock ends with the statement, so it is
  // not held when the guard is called next.
  auto settings = [] { return **sealed_case::lock_settings_recovery_state(); };
  EXPECT_EQ(answer_of(guard_sealed_case_action(A::LoadSession, kMeeting)), "settings_history_load_rejected");
  EXPECT_EQ(settings().progress.unexpected_actions, 1u);
  auto set_step = [](std::uint8_t step, bool fresh) {
    // A named variable keeps the lock for both writes, and it is released when the lambda returns.
    auto locked = sealed_case::lock_settings_recovery_state();
    (*locked)->step = step;
    (*locked)->fresh = fresh;
  };
  set_step(13, true);
  EXPECT_EQ(answer_of(guard_sealed_case_action(A::LoadSession, kMeeting)), "settings_history_load_rejected");
  set_step(23, true);
  EXPECT_EQ(answer_of(guard_sealed_case_action(A::LoadSession, "2026-01-02_030405_Other")),
            "settings_history_load_rejected");
  // The one admitted load: step 23, fresh, with the case's own meeting. It yields no ticket, so
  // there is no outcome to record, and the guard itself marks the meeting as loaded.
  EXPECT_EQ(answer_of(guard_sealed_case_action(A::LoadSession, kMeeting)), "no case");
  EXPECT_TRUE(settings().case_meeting_loaded);
  EXPECT_EQ(answer_of(guard_sealed_case_action(A::LoadSession, kMeeting)), "settings_history_load_rejected");
  // The four refusals are step 12, step 13, the other meeting and the repeated load. The admitted
  // load adds nothing.
  EXPECT_EQ(settings().progress.unexpected_actions, 4u);
  EXPECT_EQ(settings().failure, "settings_history_load_rejected");
  // The fixture check's error is the answer; every other action meets the stage's refusal.
  storage::set_active_account_scope(kAccount + 1);
  // A repeated load would also be refused as a history load, so this message shows that the
  // account and root are checked before that.
  EXPECT_EQ(answer_of(guard_sealed_case_action(A::LoadSession, kMeeting)), "settings_account_or_root_changed");
  EXPECT_EQ(answer_of(guard_sealed_case_action(A::StartRecording, std::nullopt)),
            std::string(sealed_case::kSettingsBusinessActionForbidden));
}

TEST_F(SealedCaseGuardTest, TheWorkflowsCaseRefusesEveryActionButALoad) {
  run_case(sealed_case::kSessionWorkflowsMode);
  EXPECT_EQ(answer_of(guard_sealed_case_action(A::FinishRecording, kMeeting)),
            std::string(sealed_case::kWorkflowsBusinessActionForbidden));
  // No state was installed for this case, and the load still passes. It gets no ticket, the same
  // answer as when no case runs.
  EXPECT_EQ(answer_of(guard_sealed_case_action(A::LoadSession, kMeeting)), "no case");
}

// The recording UI record as a fresh first run at `step`, armed, with the case's meeting.
void reset_recording_ui(const fs::path& root, std::uint64_t step, std::optional<std::string> meeting = std::nullopt,
                        bool readback = false) {
  // This record is cleared and installed again, not overwritten in place, so tickets, counts and
  // the notifier start over. The lease is left unset, since admitted actions are what open it.
  sealed_case::clear_recording_ui_state();
  auto state = sealed_case::initial_recording_ui_case(root, kAccount, readback, false);
  state.armed = true;
  state.step = step;
  state.session_id = std::move(meeting);
  ASSERT_TRUE(sealed_case::install_recording_ui_state(std::move(state)));
}

// Returns a copy and needs an installed record, because the result is dereferenced unchecked.
sealed_case::RecordingUiCaseState recording_ui() { return *sealed_case::recording_ui_state(); }

TEST_F(SealedCaseGuardTest, TheRecordingUiCaseAdmitsEachActionOnlyAtItsStep) {
  run_case(7);
  EXPECT_EQ(answer_of(guard_sealed_case_action(A::StartRecording, std::nullopt)), "Sealed recording UI is not ready");
  // A resume has checks of its own that run first, so with no record it reports a missing session
  // where a start reports that the case is not ready.
  EXPECT_EQ(answer_of(guard_sealed_case_action(A::ResumeRecording, kMeeting)), "Sealed recording UI session missing");
  struct Case {
    const char* name;
    std::function<void()> arrange;
    A action;
    std::optional<std::string> meeting;
    std::string expected;
  };
  const std::string other = "2026-01-02_030405_Other";
  // Every refusal in this table gives the same message, so only the row's name tells which
  // condition was broken.
  const std::string rejected = "Sealed recording UI action is not ready";
  const std::vector<Case> cases = {
      {"a start at step 1", [&] { reset_recording_ui(m_root, 1); }, A::StartRecording, std::nullopt, "ticket 1"},
      {"a pause at step 5", [&] { reset_recording_ui(m_root, 5, kMeeting); }, A::PauseRecording, kMeeting, "ticket 1"},
      {"a pause at step 3", [&] { reset_recording_ui(m_root, 3, kMeeting); }, A::PauseRecording, kMeeting, rejected},
      {"a finish at step 8", [&] { reset_recording_ui(m_root, 8, kMeeting); }, A::FinishRecording, kMeeting, rejected},
      {"not armed", [&] {
         reset_recording_ui(m_root, 1);
         sealed_case::update_recording_ui_state([](sealed_case::RecordingUiCaseState& s) { s.armed = false; });
       }, A::StartRecording, std::nullopt, rejected},
      {"a pending action", [&] {
         reset_recording_ui(m_root, 1);
         ASSERT_TRUE(guard_sealed_case_action(A::StartRecording, std::nullopt));
       }, A::StartRecording, std::nullopt, rejected},
      {"another meeting", [&] { reset_recording_ui(m_root, 3, kMeeting); }, A::ManualScreenshot, other, rejected},
      {"no meeting given", [&] { reset_recording_ui(m_root, 2, kMeeting); }, A::EnableAiScreenshots, std::nullopt,
       rejected},
      {"a readback start", [&] { reset_recording_ui(m_root, 1, std::nullopt, true); }, A::StartRecording,
       std::nullopt, rejected},
      {"a readback load", [&] { reset_recording_ui(m_root, 10, kMeeting, true); }, A::LoadSession, kMeeting,
       "ticket 1"},
      {"another account", [&] {
         reset_recording_ui(m_root, 1);
         storage::set_active_account_scope(kAccount + 1);
       }, A::StartRecording, std::nullopt, rejected},
      {"no account", [&] {
         // Being signed out is a separate row from being signed in as someone else; both refuse
         // the start.
         reset_recording_ui(m_root, 1);
         storage::set_active_account_scope(std::nullopt);
       }, A::StartRecording, std::nullopt, rejected},
      {"a root through a link", [&] {
         // The link names the very same directory, so the refusal depends on how the root is
         // reached. The link is made beside the root, inside the temporary directory.
         fs::create_directory_symlink(m_root, m_root.parent_path() / "linked");
         reset_recording_ui(m_root.parent_path() / "linked", 1);
       }, A::StartRecording, std::nullopt, rejected},
      {"an earlier failure", [&] {
         reset_recording_ui(m_root, 1);
         // This code differs from the one for a refused action, and the loop expects the latter
         // afterwards: in this case a later failure replaces an earlier one.
         sealed_case::record_recording_ui_failure("recording_ui_sample_rejected");
       }, A::StartRecording, std::nullopt, rejected},
  };
  for (const auto& c : cases) {
    c.arrange();
    // Taken after the arrangement, so the checks measure only what the guarded call adds, even
    // where the arrangement has already recorded a failure.
    const auto before = recording_ui();
    EXPECT_EQ(answer_of(guard_sealed_case_action(c.action, c.meeting)), c.expected) << c.name;
    const auto after = recording_ui();
    if (c.expected.starts_with("ticket")) {
      EXPECT_TRUE(after.pending_action) << c.name;
      // pending_lease holds the sequence of the ticket just issued, 1 after a fresh reset.
      EXPECT_EQ(after.pending_lease, 1u) << c.name;
      EXPECT_FALSE(after.failure) << c.name;
    } else {
      EXPECT_EQ(after.report.unexpected_actions, before.report.unexpected_actions + 1) << c.name;
      EXPECT_EQ(after.failure, "recording_ui_action_rejected") << c.name;
      EXPECT_EQ(after.report.phase, "recording_ui_action_rejected") << c.name;
      // Each refusal moves the notifier by exactly one, along with the count.
      EXPECT_EQ(after.notifier, before.notifier + 1) << c.name;
      EXPECT_FALSE(after.report.passed || after.lease) << c.name;
    }
    storage::set_active_account_scope(kAccount);
  }
  // AI off is refused at every step.
  for (std::uint64_t step = 0; step <= 10; ++step) {
    // Renewed for each step, so that an earlier refusal is not what blocks the next one. The steps
    // run to 10 here, one further than in the whole-monitor case.
    reset_recording_ui(m_root, step, kMeeting);
    EXPECT_EQ(answer_of(guard_sealed_case_action(A::DisableAiScreenshots, kMeeting)), rejected) << step;
  }
}

TEST_F(SealedCaseGuardTest, ARecordingUiResumeChecksItsMeetingAndScreenshotsFirst) {
  run_case(5);
  struct Case {
    const char* name;
    std::optional<std::string> case_meeting;
    std::optional<std::string> given;
    bool loader_fails;
    std::string expected;
  };
  const std::vector<Case> refusals = {
      {"a case without a meeting", std::nullopt, kMeeting, false, "Sealed recording UI session missing"},
      {"another meeting", kMeeting, "2026-01-02_030405_Other", false, "Sealed recording UI session changed"},
      {"no meeting given", kMeeting, std::nullopt, false, "Sealed recording UI session changed"},
      {"unreadable screenshots", kMeeting, kMeeting, true, "Sealed recording UI references unavailable"},
  };
  for (const auto& c : refusals) {
    // Step 7 admits a resume, as the accepted call below shows, so these rows are refused by the
    // meeting and screenshot checks and not by the step.
    reset_recording_ui(m_root, 7, c.case_meeting);
    install_resume_reference_loader([&](std::string_view) -> core::Result<std::set<std::string>> {
      // The loader's own message does not reach the caller; the guard answers with its own text
      // about unavailable references.
      if (c.loader_fails) return core::fail("Invalid screen-context references");
      return std::set<std::string>{"line-1"};
    });
    const auto before = recording_ui();
    EXPECT_EQ(answer_of(guard_sealed_case_action(A::ResumeRecording, c.given)), c.expected) << c.name;
    // The whole record is compared: a resume turned away by these early checks leaves no failure,
    // no count and no notifier change, unlike a refused action.
    EXPECT_EQ(recording_ui(), before) << c.name;
  }
  // Admitted: the screenshots shown and the four counters so far become the baseline, and the
  // sealed case opens.
  reset_recording_ui(m_root, 7, kMeeting);
  std::optional<std::string> asked;
  install_resume_reference_loader([&](std::string_view id) -> core::Result<std::set<std::string>> {
    // Copied into a string because a view may not outlive the loader's call. It shows later that
    // the guard asked for the case's meeting.
    asked = std::string(id);
    return std::set<std::string>{"line-1", "manual:2"};
  });
  sealed_case::update_recording_ui_state([](sealed_case::RecordingUiCaseState& s) {
    // The four counters get different values, so a baseline taken from the wrong counter would
    // show.
    s.report.samples = 5;
    s.report.final_speech_events = 4;
    s.report.zav_text_decisions = 3;
    s.report.ai_references = 2;
  });
  ASSERT_EQ(answer_of(guard_sealed_case_action(A::ResumeRecording, kMeeting)), "ticket 1");
  const auto after = recording_ui();
  EXPECT_EQ(asked, kMeeting);
  EXPECT_EQ(after.references_at_resume, (std::set<std::string>{"line-1", "manual:2"}));
  EXPECT_EQ(after.samples_at_resume, 5u);
  EXPECT_EQ(after.final_speech_events_at_resume, 4u);
  EXPECT_EQ(after.zav_text_decisions_at_resume, 3u);
  EXPECT_EQ(after.ai_references_at_resume, 2u);
  // The lease opens as soon as the resume is admitted; no outcome has been recorded yet.
  EXPECT_TRUE(after.lease);
  EXPECT_EQ(after.notifier, 1u);
}

TEST_F(SealedCaseGuardTest, TheRecordingUiRecorderCountsEachStepAndFailsTheCaseOnAnythingElse) {
  run_case(5);
  // The walk includes a resume, which needs a loader that succeeds. An empty set is a valid
  // answer: the meeting may have no screenshots so far.
  install_resume_reference_loader([](std::string_view) { return core::Result<std::set<std::string>>{}; });
  reset_recording_ui(m_root, 1);
  // Takes one action through its full round: set the step, get the ticket, record a success. The
  // guard must admit it each time, so the steps passed below are the accepted ones.
  const auto walk = [](A action, std::uint64_t step) {
    sealed_case::update_recording_ui_state([step](sealed_case::RecordingUiCaseState& s) { s.step = step; });
    // The start is asked for without a meeting, since the case has none yet; every later action
    // must name it.
    auto ticket = guard_sealed_case_action(action, action == A::StartRecording ? std::nullopt
                                                                               : std::optional<std::string>(kMeeting));
    ASSERT_TRUE(ticket && *ticket) << answer_of(ticket);
    EXPECT_EQ((*ticket)->which, SealedCase::RecordingUi);
    record_sealed_case_action(*ticket, kMeeting, true);
  };
  // Taken before the whole walk. The steady clock does not go back, so a transition stamped by the
  // pause cannot be earlier, while one left from before the walk would be.
  const auto before_pause = std::chrono::steady_clock::now();
  walk(A::StartRecording, 1);
  EXPECT_EQ(recording_ui().session_id, kMeeting);
  walk(A::EnableAiScreenshots, 2);
  // The lease follows the walk: AI on opens it, the pause closes it, the resume opens it again and
  // the finish closes it for good.
  EXPECT_TRUE(recording_ui().lease);
  walk(A::ManualScreenshot, 3);
  walk(A::PauseRecording, 5);
  EXPECT_FALSE(recording_ui().lease);
  EXPECT_GE(recording_ui().last_transition, before_pause);
  walk(A::ResumeRecording, 7);
  EXPECT_TRUE(recording_ui().lease);
  // The bound is 1 and not 0, so a time left at zero fails the check.
  EXPECT_GE(recording_ui().resume_time_ms, 1);
  walk(A::FinishRecording, 9);
  walk(A::LoadSession, 10);
  const auto done = recording_ui();
  const auto& r = done.report;
  EXPECT_TRUE(r.start_clicked && r.ai_enabled && r.manual_saved && r.pause_confirmed && r.resume_confirmed &&
              r.finish_clicked);
  EXPECT_EQ(std::vector<std::uint64_t>({r.starts, r.ai_enables, r.manual_captures, r.pauses, r.resumes, r.finishes,
                                        r.loads, r.unexpected_actions}),
            std::vector<std::uint64_t>({1, 1, 1, 1, 1, 1, 1, 0}));
  // Seven actions issued tickets 1 to 7. The last number stays after its outcome is recorded;
  // pending_action is what tells that nothing is outstanding.
  EXPECT_EQ(done.pending_lease, 7u);
  EXPECT_FALSE(done.pending_action || done.lease || done.failure);

  struct Case {
    const char* name;
    std::optional<std::string> meeting;
    bool succeeded;
    bool stale_ticket;
  };
  const std::vector<Case> failures = {
      {"a failed load", kMeeting, false, false},
      {"no meeting", std::nullopt, true, false},
      {"another meeting", "2026-01-02_030405_Other", true, false},
      {"a stale ticket", kMeeting, true, true},
  };
  for (const auto& c : failures) {
    reset_recording_ui(m_root, 10, kMeeting);
    auto load = guard_sealed_case_action(A::LoadSession, kMeeting);
    ASSERT_TRUE(load && *load) << c.name;
    auto ticket = **load;
    // Turns ticket 1 into 2 while 1 is pending, so an otherwise good outcome no longer matches.
    if (c.stale_ticket) ticket.sequence += 1;
    record_sealed_case_action(ticket, c.meeting, c.succeeded);
    const auto after = recording_ui();
    EXPECT_EQ(after.failure, "recording_ui_action_failed") << c.name;
    EXPECT_EQ(after.report.phase, "recording_ui_action_failed") << c.name;
    EXPECT_EQ(after.report.unexpected_actions, 1u) << c.name;
    // Three of the rows report success, yet the load is not counted: the ticket and the meeting
    // must match as well.
    EXPECT_EQ(after.report.loads, 0u) << c.name;
    EXPECT_FALSE(after.pending_action) << c.name;
  }
  // The recording UI case keeps its last failure, not its first.
  reset_recording_ui(m_root, 10, kMeeting);
  auto load = guard_sealed_case_action(A::LoadSession, kMeeting);
  ASSERT_TRUE(load && *load);
  sealed_case::record_recording_ui_failure("recording_ui_sample_rejected");
  record_sealed_case_action(*load, kMeeting, false);
  EXPECT_EQ(recording_ui().report.phase, "recording_ui_action_failed");
  // The recorded sample failure counts 1 and the failed load makes it 2, as in the whole-monitor
  // case; only the phase kept differs.
  EXPECT_EQ(recording_ui().report.unexpected_actions, 2u);
}

}  // namespace sealed_case_guard_test
}  // namespace quorvil::sealed_case
