// The screen context's task lists: aborting the decision tasks still running, waiting for a
// list whatever its tasks' ends, and closing the storage steps' list behind the last of them.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/doorbell.h"
#include "support/run_task.h"
#include "visual_commands/task_lists.h"

namespace quorvil::visual_commands {
namespace {

using quorvil::testing::run;

core::Task<void> done_at_once() { co_return; }
core::Task<void> held_until(std::shared_ptr<core::Latch> gate) { co_await gate->wait(); }
// Suspended until aborted: the hour never passes within a test.
core::Task<void> held_until_aborted() { co_await core::sleep_for(std::chrono::hours(1)); }
core::Task<void> failing() {
  throw std::runtime_error("storage step failed");
  co_return;
}

void poison(core::PoisonableMutex& mutex) {
  try {
    core::PoisonableMutex::Guard holder(mutex);
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
}

TEST(VisualTaskListsTest, AbortLeavesTheRunningTasksListedAndEndsThem) {
  DecisionTaskList list;
  list.handles.push_back(core::JoinHandle<void>::spawn(held_until_aborted()));
  list.handles.push_back(core::JoinHandle<void>::spawn(done_at_once()));
  list.handles.push_back(core::JoinHandle<void>::spawn(held_until_aborted()));
  run(list.handles[1].wait());

  EXPECT_EQ(abort_pending_decision_tasks(list), 2u);
  ASSERT_EQ(list.handles.size(), 2u);
  run(await_task_handles(list.handles));
  for (const auto& handle : list.handles) EXPECT_EQ(handle.end(), core::TaskEnd::Aborted);
  EXPECT_EQ(abort_pending_decision_tasks(list), 0u);
  EXPECT_TRUE(list.handles.empty());

  // A poisoned list is left alone.
  DecisionTaskList broken;
  poison(broken.lock);
  broken.handles.push_back(core::JoinHandle<void>::spawn(held_until_aborted()));
  EXPECT_EQ(abort_pending_decision_tasks(broken), 0u);
  EXPECT_FALSE(broken.handles[0].is_finished());
  broken.handles[0].abort();
  run(broken.handles[0].wait());
}

TEST(VisualTaskListsTest, ClosingWaitsForEveryStorageStep) {
  auto gate = std::make_shared<core::Latch>();
  BlockingTaskList list;
  list.handles.push_back(core::JoinHandle<void>::spawn(failing()));
  list.handles.push_back(core::JoinHandle<void>::spawn(held_until(gate)));
  const auto taken = list.handles;
  auto closing = core::JoinHandle<void>::spawn(close_blocking_writers(list));
  EXPECT_FALSE(closing.is_finished());  // the second step cannot end before the gate opens
  gate->set();
  run(closing.wait());
  EXPECT_EQ(closing.end(), core::TaskEnd::Completed);
  EXPECT_TRUE(list.closed);
  EXPECT_TRUE(list.handles.empty());
  EXPECT_EQ(taken[0].end(), core::TaskEnd::Failed);
  EXPECT_EQ(taken[1].end(), core::TaskEnd::Completed);

  // Closing an empty list again ends at once.
  run(close_blocking_writers(list));
  EXPECT_TRUE(list.closed);
}

}  // namespace
}  // namespace quorvil::visual_commands
