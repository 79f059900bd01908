/*
 * Exercises a slot that carries one answer, a value or a failure, from whoever completes it to a
 * task awaiting it. Answers are given before the wait, during it from another thread, and twice
 * over. The tests poll waits() to know that a task has reached the slot before they go on.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/completion_slot.h"
#include "core/join_handle.h"
#include "support/wait.h"

namespace quorvil::core {
namespace {

using namespace std::chrono_literals;

// The outer Result belongs to block_on and the inner one to the slot, hence the double dereference
// in the tests.
template <class T>
Result<T> run_slot_task(Task<T> task) {
  return Runtime::global().block_on(std::move(task), 10s);
}

// Taking the shared_ptr by value keeps the slot alive in the coroutine's frame while the task is
// suspended.
Task<Result<int>> wait_on(std::shared_ptr<CompletionSlot<int>> slot) { co_return co_await slot->wait(); }

TEST(CompletionSlotTest, AnAnswerBeforeTheWaitIsSeenAtOnceWithoutAWaiter) {
  auto slot = std::make_shared<CompletionSlot<int>>();
  EXPECT_TRUE(slot->complete(7));
  auto answer = run_slot_task(wait_on(slot));
  ASSERT_TRUE(answer);
  EXPECT_EQ(**answer, 7);
  EXPECT_EQ(slot->waits(), 0u);
}

TEST(CompletionSlotTest, AnAnswerFromAnotherThreadResumesTheWaitingTask) {
  auto slot = std::make_shared<CompletionSlot<int>>();
  auto waiting = JoinHandle<Result<int>>::spawn(wait_on(slot));
  // Without this the answer could come before the wait, which is the case tested above.
  ASSERT_TRUE(testing::wait_until([&] { return slot->waits() == 1; }));
  std::thread([slot] { slot->complete(42); }).join();
  ASSERT_TRUE(testing::wait_until([&] { return waiting.is_finished(); }));
  auto answer = waiting.take_value();
  ASSERT_TRUE(answer && *answer);
  EXPECT_EQ(**answer, 42);
}

TEST(CompletionSlotTest, OnlyTheFirstAnswerCounts) {
  CompletionSlot<std::string> slot;
  EXPECT_TRUE(slot.fail("native capture failed"));
  EXPECT_FALSE(slot.complete("late"));
  EXPECT_FALSE(slot.fail("later"));
  auto taken = slot.take();
  ASSERT_TRUE(taken);
  ASSERT_FALSE(*taken);
  EXPECT_EQ(taken->error().message, "native capture failed");
}

TEST(CompletionSlotTest, AFailureIsDeliveredOnceAndTheSlotIsEmptyAfterwards) {
  auto slot = std::make_shared<CompletionSlot<int>>();
  slot->fail("window gone");
  auto answer = run_slot_task(wait_on(slot));
  ASSERT_TRUE(answer);
  ASSERT_FALSE(*answer);
  EXPECT_EQ(answer->error().message, "window gone");
  EXPECT_FALSE(slot->take());
}

TEST(CompletionSlotTest, ALaterWaitingTaskReplacesTheEarlierAndAloneIsResumed) {
  auto slot = std::make_shared<CompletionSlot<int>>();
  auto first = JoinHandle<Result<int>>::spawn(wait_on(slot));
  ASSERT_TRUE(testing::wait_until([&] { return slot->waits() == 1; }));
  auto second = JoinHandle<Result<int>>::spawn(wait_on(slot));
  // waits() keeps counting although the second waiter displaces the first, so 2 proves the order
  // of arrival.
  ASSERT_TRUE(testing::wait_until([&] { return slot->waits() == 2; }));
  slot->complete(5);
  ASSERT_TRUE(testing::wait_until([&] { return second.is_finished(); }));
  auto answer = second.take_value();
  ASSERT_TRUE(answer && *answer);
  EXPECT_EQ(**answer, 5);
  EXPECT_FALSE(first.is_finished());
  // Nothing will resume the displaced task any more, so it is ended by an abort.
  first.abort();
  ASSERT_TRUE(testing::wait_until([&] { return first.is_finished(); }));
  EXPECT_EQ(first.end(), TaskEnd::Aborted);
}

}  // namespace
}  // namespace quorvil::core
