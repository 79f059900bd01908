/*
 * Checks that one run at a time can hold a meeting's gate within an account, and that its guard
 * blocks the account switch until reset. Each check is given its own read guard.
 */
#include "sessions/run_gate.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/runtime.h"
#include "storage/account_scope.h"

namespace quorvil::sessions {
namespace {

using namespace std::chrono_literals;

storage::AccountSwitchReadGuard run_gate_reader() {
  auto reader = core::Runtime::global().block_on(storage::acquire_account_switch_read_guard(), 5s);
  EXPECT_TRUE(reader);
  return std::move(*reader);
}

class RunGateTest : public ::testing::Test {
 protected:
  // The scope would otherwise carry over into later tests.
  void TearDown() override { storage::set_active_account_scope(std::nullopt); }
};

TEST_F(RunGateTest, OneHolderPerMeetingAndAccountUntilItsGuardGoes) {
  storage::set_active_account_scope(41);
  auto first = check_session_run_idle("gate-m1", run_gate_reader());
  ASSERT_TRUE(first);
  // The holder keeps the account switch waiting; a refused check gives its read side back.
  EXPECT_FALSE(storage::try_acquire_account_switch_write_guard());
  auto second = check_session_run_idle("gate-m1", run_gate_reader());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "Task execution for this meeting is still running or stopping. Please wait before retrying.");
  // This guard is a temporary and gone after the statement, so it cannot hold up the switch below.
  EXPECT_TRUE(check_session_run_idle("gate-m2", run_gate_reader()));
  storage::set_active_account_scope(42);
  auto other_account = check_session_run_idle("gate-m1", run_gate_reader());
  EXPECT_TRUE(other_account) << "the same meeting id under another account has its own gate";
  // Both holders must let go before the write guard can be had.
  other_account->reset();
  storage::set_active_account_scope(41);
  first->reset();
  // The write guard is released at once too, leaving room for the next reader.
  EXPECT_TRUE(storage::try_acquire_account_switch_write_guard());
  auto again = check_session_run_idle("gate-m1", run_gate_reader());
  EXPECT_TRUE(again) << "the next start after the end succeeds";
}

}  // namespace
}  // namespace quorvil::sessions
