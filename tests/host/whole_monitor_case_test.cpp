// The whole-monitor case's core: the test of its check mode and its closing.
#include "host/whole_monitor_case.h"

#include <gtest/gtest.h>

#include "host/ui_check_case.h"

namespace quorvil::host {
namespace {

TEST(WholeMonitorCaseTest, OnlyAWholeMonitorCaseIsActiveAndClosingMovesTheEpochOnOnceEachTime) {
  EXPECT_FALSE(whole_monitor_check_active());
  // Closing a record that was never installed changes nothing.
  close_whole_monitor_case();
  EXPECT_EQ(whole_monitor_case(), nullptr);

  for (int which : {0, 2, 5, 6, 7, 8, 14}) {
    UiCheckCase record;
    record.which = which;
    ASSERT_TRUE(init_capture_check_state(record));
    EXPECT_EQ(whole_monitor_check_active(), which == 6 || which == 8) << which;
    clear_ui_check_case();
  }

  ASSERT_TRUE(install_whole_monitor_case());
  EXPECT_FALSE(install_whole_monitor_case());
  WholeMonitorCase* record = whole_monitor_case();
  ASSERT_NE(record, nullptr);
  {
    std::lock_guard lock(record->mutex);
    record->sealed_case_open = true;
  }
  // A lease keeps the counter and the value it was given at.
  const auto lease_epoch = record->epoch;
  const std::uint64_t leased_at = lease_epoch->load();
  EXPECT_EQ(leased_at, 1u);
  close_whole_monitor_case();
  EXPECT_NE(lease_epoch->load(), leased_at);
  EXPECT_FALSE(record->sealed_case_open);
  close_whole_monitor_case();
  EXPECT_EQ(lease_epoch->load(), 3u);
}

}  // namespace
}  // namespace quorvil::host
