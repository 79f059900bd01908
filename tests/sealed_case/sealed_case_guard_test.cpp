// The sealed-case guard and recorder: the whole-monitor case's admissions in their order and
// its refusals, the outcomes it records, the settings-recovery case's one history load, and no
// case at all.
#include "sealed_case/sealed_case_guard.h"

#include <gtest/gtest.h>

#include <functional>

#include "host/check_stages.h"
#include "host/stage_guards.h"
#include "host/ui_check_case.h"
#include "storage/account_scope.h"
#include "storage/ui_check_root_marker.h"
#include "support/scoped_cwd.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::sealed_case {
namespace sealed_case_guard_test {

namespace fs = std::filesystem;
using A = SealedAction;

constexpr storage::UserId kAccount = 41;
constexpr const char* kMeeting = "2026-01-02_030405_Fixture";

std::string answer_of(const core::Result<std::optional<SealedTicket>>& answer) {
  if (!answer) return answer.error().message;
  return *answer ? "ticket " + std::to_string((*answer)->sequence) : "no case";
}

// A marked root run as the checks run it: its own home, data and sessions folders, the working
// directory there and the account signed in.
class SealedCaseGuardTest : public ::testing::Test {
 protected:
  SealedCaseGuardTest() : m_root(fs::canonical(m_dir.path()) / "root") {
    fs::create_directories(m_root / "home");
    fs::create_directories(m_root / "data");
    fs::create_directories(m_root / "sessions" / storage::account_scope_for_user(kAccount) / kMeeting);
    testing::write_file(m_root / std::string(storage::kStandaloneUiMarker),
                        std::string(storage::kStandaloneUiMarkerContent));
    m_env.set("HOME", (m_root / "home").string())
        .set("XDG_DATA_HOME", (m_root / "data").string())
        .set("QUORVIL_SESSIONS_DIR", (m_root / "sessions").string());
    m_cwd.emplace(m_root);
    storage::set_active_account_scope(kAccount);
  }
  ~SealedCaseGuardTest() override {
    storage::set_active_account_scope(std::nullopt);
    host::clear_ui_check_case();
    host::clear_check_stages();
  }

  void run_case(int which) {
    host::UiCheckCase record;
    record.which = which;
    ASSERT_TRUE(host::init_capture_check_state(record));
  }

  // The whole-monitor record as a fresh case at `step`, mounted ready.
  void reset_case(std::uint64_t step, bool readback = false, std::optional<std::string> meeting = std::nullopt) {
    ASSERT_TRUE(with_whole_monitor_case([&](WholeMonitorCaseState& state) {
      state = new_whole_monitor_case(m_root, kAccount, readback, false);
      state.mounted_ready = true;
      state.case_step = step;
      state.session_id = std::move(meeting);
    }));
  }

  WholeMonitorCaseState state() {
    WholeMonitorCaseState copy;
    with_whole_monitor_case([&](WholeMonitorCaseState& state) { copy = state; });
    return copy;
  }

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
  record_sealed_case_action(SealedTicket{}, kMeeting, false);
  EXPECT_EQ(whole_monitor_case(), nullptr);
}

TEST_F(SealedCaseGuardTest, TheWholeMonitorCaseAdmitsEachActionOnlyAtItsStep) {
  run_case(6);
  EXPECT_EQ(answer_of(guard_sealed_case_action(A::StartRecording, std::nullopt)), "Sealed monitor case not ready");
  ASSERT_TRUE(install_whole_monitor_case(new_whole_monitor_case(m_root, kAccount, false, false)));
  struct Case {
    const char* name;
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
    const auto before = state().report.unexpected_actions;
    EXPECT_EQ(answer_of(guard_sealed_case_action(c.action, c.meeting)), c.expected) << c.name;
    const auto after = state();
    if (c.expected.starts_with("ticket")) {
      EXPECT_EQ(after.pending_ticket, 1u) << c.name;
      EXPECT_FALSE(after.failure_code) << c.name;
    } else {
      EXPECT_EQ(after.report.unexpected_actions, before + 1) << c.name;
      EXPECT_EQ(after.report.phase, after.failure_code.value_or("")) << c.name;
      EXPECT_FALSE(after.report.passed || after.sealed_case_open) << c.name;
    }
    storage::set_active_account_scope(kAccount);
    m_env.set("QUORVIL_SESSIONS_DIR", (m_root / "sessions").string());
  }
  reset_case(1);
  with_whole_monitor_case([](WholeMonitorCaseState& s) { record_whole_monitor_failure(s, "whole_monitor_cancelled"); });
  (void)guard_sealed_case_action(A::StartRecording, std::nullopt);
  EXPECT_EQ(state().report.phase, "whole_monitor_cancelled");
  // AI off is refused at every step.
  for (std::uint64_t step = 0; step <= 9; ++step) {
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
  auto start = guard_sealed_case_action(A::StartRecording, std::nullopt);
  ASSERT_TRUE(start && *start);
  record_sealed_case_action(*start, kMeeting, true);
  EXPECT_EQ(state().session_id, kMeeting);
  EXPECT_EQ(state().report.starts, 1u);
  EXPECT_FALSE(state().pending_ticket);
  // AI on opens the sealed case and moves the epoch; the finish closes it again.
  with_whole_monitor_case([](WholeMonitorCaseState& s) { s.case_step = 2; });
  const auto epoch = state().epoch->load();
  auto ai = guard_sealed_case_action(A::EnableAiScreenshots, kMeeting);
  ASSERT_TRUE(ai && *ai);
  EXPECT_TRUE(state().sealed_case_open);
  EXPECT_EQ(state().epoch->load(), epoch + 1);
  record_sealed_case_action(*ai, kMeeting, true);
  EXPECT_TRUE(state().report.ai_enabled);
  EXPECT_EQ(state().report.ai_enables, 1u);
  with_whole_monitor_case([](WholeMonitorCaseState& s) { s.case_step = 3; });
  auto manual = guard_sealed_case_action(A::ManualScreenshot, kMeeting);
  ASSERT_TRUE(manual && *manual);
  EXPECT_EQ((*manual)->sequence, 3u);
  record_sealed_case_action(*manual, kMeeting, true);
  EXPECT_TRUE(state().report.manual_saved);
  with_whole_monitor_case([](WholeMonitorCaseState& s) { s.case_step = 8; });
  auto finish = guard_sealed_case_action(A::FinishRecording, kMeeting);
  ASSERT_TRUE(finish && *finish);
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
  for (const auto& c : failures) {
    reset_case(9, false, kMeeting);
    auto load = guard_sealed_case_action(A::LoadSession, kMeeting);
    ASSERT_TRUE(load && *load) << c.name;
    auto ticket = **load;
    if (c.stale_ticket) ticket.sequence += 1;
    record_sealed_case_action(ticket, c.meeting, c.succeeded);
    const auto after = state();
    EXPECT_EQ(after.report.phase, "whole_monitor_action_failed") << c.name;
    EXPECT_EQ(after.report.unexpected_actions, 1u) << c.name;
    EXPECT_EQ(after.report.loads, 0u) << c.name;
    EXPECT_FALSE(after.pending_ticket) << c.name;
  }
  // An earlier failure stays the phase.
  reset_case(9, false, kMeeting);
  auto load = guard_sealed_case_action(A::LoadSession, kMeeting);
  ASSERT_TRUE(load && *load);
  with_whole_monitor_case([](WholeMonitorCaseState& s) { record_whole_monitor_failure(s, "whole_monitor_cancelled"); });
  record_sealed_case_action(*load, kMeeting, false);
  EXPECT_EQ(state().report.phase, "whole_monitor_cancelled");
  EXPECT_EQ(state().report.unexpected_actions, 2u);
}

TEST_F(SealedCaseGuardTest, TheSettingsCaseAdmitsOneHistoryLoadAndItsGuardsRefuseTheRest) {
  run_case(host::kSettingsRecoveryMode);
  EXPECT_EQ(answer_of(guard_sealed_case_action(A::LoadSession, kMeeting)), "settings_case_not_ready");
  ASSERT_TRUE(host::install_settings_recovery_state(
      host::SettingsRecoveryState{.root = m_root, .session_id = kMeeting, .account = kAccount, .step = 12}));
  auto settings = [] { return **host::lock_settings_recovery_state(); };
  EXPECT_EQ(answer_of(guard_sealed_case_action(A::LoadSession, kMeeting)), "settings_history_load_rejected");
  EXPECT_EQ(settings().progress.unexpected_actions, 1u);
  auto set_step = [](std::uint8_t step, bool fresh) {
    auto locked = host::lock_settings_recovery_state();
    (*locked)->step = step;
    (*locked)->fresh = fresh;
  };
  set_step(13, true);
  EXPECT_EQ(answer_of(guard_sealed_case_action(A::LoadSession, kMeeting)), "settings_history_load_rejected");
  set_step(23, true);
  EXPECT_EQ(answer_of(guard_sealed_case_action(A::LoadSession, "2026-01-02_030405_Other")),
            "settings_history_load_rejected");
  EXPECT_EQ(answer_of(guard_sealed_case_action(A::LoadSession, kMeeting)), "no case");
  EXPECT_TRUE(settings().case_meeting_loaded);
  EXPECT_EQ(answer_of(guard_sealed_case_action(A::LoadSession, kMeeting)), "settings_history_load_rejected");
  EXPECT_EQ(settings().progress.unexpected_actions, 4u);
  EXPECT_EQ(settings().failure, "settings_history_load_rejected");
  // The fixture check's error is the answer; every other action meets the stage's refusal.
  storage::set_active_account_scope(kAccount + 1);
  EXPECT_EQ(answer_of(guard_sealed_case_action(A::LoadSession, kMeeting)), "settings_account_or_root_changed");
  EXPECT_EQ(answer_of(guard_sealed_case_action(A::StartRecording, std::nullopt)),
            std::string(host::kSettingsBusinessActionForbidden));
}

TEST_F(SealedCaseGuardTest, TheWorkflowsCaseRefusesEveryActionButALoad) {
  run_case(host::kSessionWorkflowsMode);
  EXPECT_EQ(answer_of(guard_sealed_case_action(A::FinishRecording, kMeeting)),
            std::string(host::kWorkflowsBusinessActionForbidden));
  EXPECT_EQ(answer_of(guard_sealed_case_action(A::LoadSession, kMeeting)), "no case");
}

}  // namespace sealed_case_guard_test
}  // namespace quorvil::sealed_case
