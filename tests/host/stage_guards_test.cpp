// The flags and guards of the two UI self-check stages that forbid business actions, and their
// set-once records.
#include "sealed_case/stage_guards.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "host/business_guard.h"
#include "sealed_case/check_stages.h"
#include "sealed_case/ui_check_case.h"
#include "sealed_case/ui_check_state.h"

namespace quorvil::host {
namespace {

// The stage guards and the records they count in live with the self-checks.
using namespace sealed_case;

// Each test installs its own case and records.
class StageGuardsTest : public ::testing::Test {
 protected:
  // The case and the records outlive a test object, and a record can be set only once: a leftover
  // from an earlier test would make the installs below fail. Clearing at the end keeps this state
  // from the tests that follow.
  StageGuardsTest() { reset(); }
  ~StageGuardsTest() override { reset(); }
  static void reset() {
    clear_ui_check_case();
    clear_check_stages();
    sealed_case::install_ui_check_state(std::nullopt);
  }
};

// ASSERT_TRUE returns from this helper only, which is why it must be void; the calling test goes
// on even when the case could not be set.
void run_case(int which, bool readback) {
  UiCheckCase record;
  record.which = which;
  record.readback = readback;
  ASSERT_TRUE(init_capture_check_state(record));
}

TEST_F(StageGuardsTest, ANormalRunHasNeitherFlagAndEveryGuardAllows) {
  EXPECT_FALSE(is_workflow_check_active());
  EXPECT_FALSE(is_settings_check_active());
  EXPECT_EQ(refuse_during_workflow_check(), std::nullopt);
  EXPECT_EQ(refuse_during_settings_check(), std::nullopt);
  EXPECT_EQ(guard_business_action(), std::nullopt);
  // Other cases, readback or not, set neither flag.
  for (int which : {0, 2, 3, 4, 6, 13}) {
    // The even numbers run as a readback, 3 and 13 do not, so one loop covers both kinds.
    run_case(which, which % 2 == 0);
    EXPECT_FALSE(is_workflow_check_active()) << which;
    EXPECT_FALSE(is_settings_check_active()) << which;
    EXPECT_EQ(guard_business_action(), std::nullopt) << which;
    clear_ui_check_case();
  }
}

TEST_F(StageGuardsTest, TheWorkflowsReadbackIsActiveAndRefusesBeforeItsRecordWithoutCounting) {
  run_case(kSessionWorkflowsMode, true);
  EXPECT_TRUE(is_workflow_check_active());
  EXPECT_FALSE(is_settings_check_active());
  // The flag follows from the case alone, so the stage is active while its record is still
  // missing. Locking gives an error then, and the refusals have to work without a record.
  EXPECT_EQ(lock_session_workflows_state().error().message, "workflows_not_ready");
  EXPECT_EQ(refuse_during_workflow_check(), "workflows_business_action_forbidden");
  EXPECT_EQ(refuse_during_settings_check(), std::nullopt);
  EXPECT_EQ(guard_business_action(), "workflows_business_action_forbidden");

  ASSERT_TRUE(install_session_workflows_state(SessionWorkflowsState{.root = "/r", .session_id = "m", .account = 7}));
  auto locked = lock_session_workflows_state();
  ASSERT_TRUE(locked);
  // Two refusals came before the install, one asked for directly and one through
  // guard_business_action; neither is carried over into the new record.
  EXPECT_EQ((*locked)->progress.unexpected_actions, 0u);
  EXPECT_EQ((*locked)->failure, std::nullopt);
}

TEST_F(StageGuardsTest, TwoWorkflowsRefusalsCountTwiceAndKeepTheFirstFailure) {
  run_case(kSessionWorkflowsMode, false);
  ASSERT_TRUE(install_session_workflows_state(SessionWorkflowsState{.account = 7}));
  EXPECT_FALSE(install_session_workflows_state(SessionWorkflowsState{.account = 8}));
  {
    // The inner scope gives the lock back before the refusals below, which write to this same
    // record. Account 7 shows that the second install changed nothing.
    auto locked = lock_session_workflows_state();
    ASSERT_TRUE(locked);
    EXPECT_EQ((*locked)->account, 7);
    (*locked)->failure = "workflows_load_rejected";
  }
  EXPECT_EQ(refuse_during_workflow_check(), "workflows_business_action_forbidden");
  // The fresh readback's own refusal is never reached.
  sealed_case::install_ui_check_state(sealed_case::UiCheckState{.fresh_readback = true});
  // The guard asks the stage first and returns its answer, so the fresh readback notes no attempt.
  // With the direct call above this makes the count of 2.
  EXPECT_EQ(guard_business_action(), "workflows_business_action_forbidden");
  EXPECT_FALSE(sealed_case::ui_check_state()->business_action_attempted);
  auto locked = lock_session_workflows_state();
  ASSERT_TRUE(locked);
  EXPECT_EQ((*locked)->progress.unexpected_actions, 2u);
  EXPECT_EQ((*locked)->failure, "workflows_load_rejected");
}

TEST_F(StageGuardsTest, ASettingsRefusalReplacesTheEarlierFailure) {
  run_case(kSettingsRecoveryMode, true);
  EXPECT_TRUE(is_settings_check_active());
  EXPECT_FALSE(is_workflow_check_active());
  EXPECT_EQ(lock_settings_recovery_state().error().message, "settings_case_not_ready");
  ASSERT_TRUE(install_settings_recovery_state(SettingsRecoveryState{.account = 3}));
  {
    auto locked = lock_settings_recovery_state();
    ASSERT_TRUE(locked);
    (*locked)->failure = "settings_ui_driver_failed";
  }
  // This call covers both stages; with only the settings one active it gives the settings answer.
  // It and the guard below count once each.
  EXPECT_EQ(refuse_during_guarded_stages(), "settings_business_action_forbidden");
  EXPECT_EQ(guard_business_action(), "settings_business_action_forbidden");
  auto locked = lock_settings_recovery_state();
  ASSERT_TRUE(locked);
  EXPECT_EQ((*locked)->progress.unexpected_actions, 2u);
  // The workflows record holds on to its first failure; here the refusal overwrites what the
  // driver had reported.
  EXPECT_EQ((*locked)->failure, "settings_business_action_forbidden");
}

TEST_F(StageGuardsTest, AHolderThatThrowsLeavesTheRecordInvalidAndActionsStillRefused) {
  run_case(kSettingsRecoveryMode, false);
  ASSERT_TRUE(install_settings_recovery_state(SettingsRecoveryState{.account = 3}));
  try {
    auto locked = lock_settings_recovery_state();
    ASSERT_TRUE(locked);
    // The holder is destroyed while the exception unwinds, and that marks the record invalid. A
    // normal end of scope, as in the tests above, leaves it usable.
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(lock_settings_recovery_state().error().message, "settings_case_invalid");
  // A refusal depends on the active case, not on a usable record, so an invalid record does not
  // let actions through.
  EXPECT_EQ(refuse_during_settings_check(), "settings_business_action_forbidden");
  // The lock was given back: a second look answers at once, the same way.
  EXPECT_EQ(lock_settings_recovery_state().error().message, "settings_case_invalid");
}

}  // namespace
}  // namespace quorvil::host
