/*
 * Drives the queue, alarm, doorbell, latch and task handle against real threads and the global
 * runtime. Tasks are either blocked on through run() or spawned and watched through a JoinHandle.
 * Where timing matters, the tests poll a counter or a finished flag with wait_until instead of
 * sleeping for a fixed time. Short limits stand for waits that must give up, and limits of an hour
 * for waits that must be ended by something else.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "core/alarm.h"
#include "core/bounded_queue.h"
#include "core/join_handle.h"
#include "support/wait.h"

namespace quorvil::core {
namespace {

using namespace std::chrono_literals;

template <class T>
Result<T> run(Task<T> task) {
  return Runtime::global().block_on(std::move(task), 10s);
}

TEST(BoundedQueueTest, SendsFailAsFullOrClosedWithoutWaiting) {
  auto [tx, rx] = make_bounded_queue<int>(2);
  EXPECT_TRUE(tx.try_send(1));
  EXPECT_TRUE(tx.try_send(2));
  EXPECT_EQ(tx.try_send(3).error(), SendError::Full);
  EXPECT_EQ(rx.size(), 2u);
  EXPECT_EQ(*rx.try_receive().item, 1);
  // One item is still queued and one place is free, so the next refusal comes from the closing and
  // not from a full queue.
  rx.close();
  EXPECT_EQ(tx.try_send(4).error(), SendError::Closed);
}

TEST(BoundedQueueTest, ClosesForTheReceiverWhenTheLastSenderGoes) {
  auto [tx, rx] = make_bounded_queue<int>(4);
  // The copy is a sender in its own right, so the queue stays open after tx is reset and closes
  // only when the copy goes too.
  auto copy = tx;
  ASSERT_TRUE(copy.try_send(7));
  tx.reset();
  auto first = rx.try_receive();
  EXPECT_EQ(first.item, 7);
  EXPECT_FALSE(rx.try_receive().closed);
  copy.reset();
  EXPECT_TRUE(rx.try_receive().closed);
}

TEST(BoundedQueueTest, ReceiveWakesOnAnotherThreadsSend) {
  auto [tx, rx] = make_bounded_queue<int>(4);
  // The thread owns the only sender. When its function object is destroyed, the queue closes, and
  // that ends the receiving loop below. With room for 4 items and 100 to send, the producer also
  // meets a full queue and retries.
  std::thread producer([tx = std::move(tx)]() mutable {
    for (int i = 0; i < 100; ++i) {
      while (!tx.try_send(i)) std::this_thread::yield();
    }
  });
  auto sum = run([](QueueReceiver<int>& r) -> Task<int> {
    int total = 0;
    while (true) {
      auto item = co_await r.receive();
      if (!item) break;
      total += *item;
    }
    co_return total;
  }(rx));
  producer.join();
  ASSERT_TRUE(sum);
  // The sum of 0 to 99 is 4950, so a lost or repeated item would show.
  EXPECT_EQ(*sum, 4950);
}

// An alarm that counts the times it went off.
struct CountedAlarm {
  // Declared before the alarm because the alarm's initializer copies it. The callback holds its
  // own share of the counter.
  std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<Alarm> alarm = std::make_shared<Alarm>([count = count] { ++*count; });
};

TEST(AlarmTest, GoesOffAtTheLastInstantItWasSetTo) {
  CountedAlarm a;
  // An instant already past still sets the alarm off.
  a.alarm->set(Alarm::Clock::now() - 1s);
  ASSERT_TRUE(testing::wait_until([&] { return *a.count == 1; }));
  // The hour is replaced by the next call; were it kept, the wait below would not see the second
  // count.
  a.alarm->set(Alarm::Clock::now() + 1h);
  a.alarm->set(Alarm::Clock::now());
  ASSERT_TRUE(testing::wait_until([&] { return *a.count == 2; }));
  // Cleared, it stays quiet: a later alarm goes off while the cleared one has not.
  CountedAlarm later;
  a.alarm->set(Alarm::Clock::now() + 20ms);
  a.alarm->clear();
  // Due 80ms after the cleared instant, so by the time this one has gone off the other would have
  // too.
  later.alarm->set(Alarm::Clock::now() + 100ms);
  ASSERT_TRUE(testing::wait_until([&] { return *later.count == 1; }));
  EXPECT_EQ(*a.count, 2);
}

TEST(BoundedQueueTest, AnArrivalMovesTheReceiversAlarmWithoutWakingIt) {
  auto [tx, rx] = make_bounded_queue<int>(4);
  CountedAlarm a;
  // Waiting an hour for an item; once it came, no longer.
  rx.alarm_until_arrival(a.alarm, Alarm::Clock::now() + 1h, Alarm::Clock::now());
  // With false the item arrives without ringing the doorbell, which the zero wait below confirms,
  // while the alarm is still brought forward from its hour.
  ASSERT_TRUE(tx.try_send(1, false));
  ASSERT_TRUE(testing::wait_until([&] { return *a.count == 1; }));
  EXPECT_FALSE(*run(rx.doorbell()->wait_for(0ms)));
  // With an item waiting already, it is moved at once.
  rx.alarm_until_arrival(a.alarm, Alarm::Clock::now() + 1h, Alarm::Clock::now());
  ASSERT_TRUE(testing::wait_until([&] { return *a.count == 2; }));
}

TEST(DoorbellTest, WaitForGivesUpAtItsLimitAndSeesEarlierRings) {
  Doorbell bell;
  auto quiet = run(bell.wait_for(20ms));
  ASSERT_TRUE(quiet);
  EXPECT_FALSE(*quiet);
  // No task is waiting at this moment; the ring is kept for the next wait, which returns true.
  bell.ring();
  auto rung = run(bell.wait_for(5s));
  ASSERT_TRUE(rung);
  EXPECT_TRUE(*rung);
}

// Exactly one of bell and latch is set. The count rises before the await, so a count of 8 means
// that all tasks have started, not that each is already registered as a waiter.
Task<bool> wait_noting(std::shared_ptr<Doorbell> bell, std::shared_ptr<Latch> latch, std::chrono::milliseconds limit,
                       std::atomic<int>& waiting) {
  ++waiting;
  if (bell) co_return co_await bell->wait_for(limit);
  co_return co_await latch->wait_for(limit);
}

// Waiters that leave a doorbell or a latch before it wakes them, by an abort or at their limit,
// leave the others waiting in their place: a ring or the latch's set still wakes each of them.
// Those that leave stand among those that stay, whatever order the tasks came in.
TEST(DoorbellTest, WaitersThatLeaveEarlyLeaveTheOthersWaiting) {
  enum class Leave { Abort, Limit };
  for (bool on_latch : {false, true}) {
    for (Leave leave : {Leave::Abort, Leave::Limit}) {
      SCOPED_TRACE(::testing::Message() << (on_latch ? "latch, " : "doorbell, ")
                                        << (leave == Leave::Abort ? "abort" : "limit"));
      auto bell = on_latch ? nullptr : std::make_shared<Doorbell>();
      auto latch = on_latch ? std::make_shared<Latch>() : nullptr;
      std::atomic<int> waiting{0};
      std::vector<JoinHandle<bool>> staying;
      std::vector<JoinHandle<bool>> leaving;
      for (int i = 0; i < 8; ++i) {
        // Odd tasks leave and even ones stay, so 1, 3, 5 and 7 are interleaved with 0, 2, 4 and 6.
        const bool leaves = i % 2 == 1;
        const auto limit = leaves && leave == Leave::Limit ? std::chrono::milliseconds(50) : std::chrono::hours(1);
        (leaves ? leaving : staying).push_back(JoinHandle<bool>::spawn(wait_noting(bell, latch, limit, waiting)));
      }
      ASSERT_TRUE(testing::wait_until([&] { return waiting.load() == 8; }));
      if (leave == Leave::Abort) {
        for (auto& handle : leaving) handle.abort();
      }
      for (auto& handle : leaving) {
        auto ended = run(handle.wait_for(60s));
        ASSERT_TRUE(ended && *ended);
        if (leave == Leave::Abort) {
          EXPECT_EQ(handle.end(), TaskEnd::Aborted);
        } else {
          EXPECT_EQ(handle.end(), TaskEnd::Completed);
          // Reaching the limit is a normal completion with the value false, whereas an abort ends
          // the task without completing it.
          EXPECT_EQ(handle.take_value(), false);
        }
      }
      // Checked before any wake, so a departure that woke a neighbour would be caught here.
      for (auto& handle : staying) EXPECT_FALSE(handle.is_finished());
      if (latch) latch->set();
      for (auto& handle : staying) {
        // A ring wakes the waiters the doorbell has; one still on its way to it takes a later ring.
        ASSERT_TRUE(testing::wait_until([&] {
          if (bell) bell->ring();
          return handle.is_finished();
        }));
        EXPECT_EQ(handle.end(), TaskEnd::Completed);
        EXPECT_EQ(handle.take_value(), true);
      }
    }
  }
}

Task<int> sleepy(std::chrono::milliseconds d) {
  co_await sleep_for(d);
  co_return 5;
}

TEST(JoinHandleTest, ReportsValueEndAndTimeouts) {
  auto handle = JoinHandle<int>::spawn(sleepy(1ms));
  auto done = run(handle.wait_for(5s));
  ASSERT_TRUE(done && *done);
  EXPECT_EQ(handle.end(), TaskEnd::Completed);
  EXPECT_EQ(handle.take_value(), 5);

  auto slow = JoinHandle<int>::spawn(sleepy(1h));
  auto waited = run(slow.wait_for(20ms));
  ASSERT_TRUE(waited);
  // Giving up on the wait does not end the task, which is why it can still be aborted below.
  EXPECT_FALSE(*waited);
  slow.abort();
  auto ended = run(slow.wait_for(5s));
  ASSERT_TRUE(ended && *ended);
  EXPECT_EQ(slow.end(), TaskEnd::Aborted);
  EXPECT_FALSE(slow.take_value());
}

TEST(JoinHandleTest, AbortEndsATaskWaitingOnADoorbell) {
  // Both orders: abort right after a ring, and abort of a task already waiting again.
  for (bool wait_first : {false, true}) {
    auto bell = std::make_shared<Doorbell>();
    std::atomic<int> wakes{0};
    // The doorbell and counter are parameters, not captures: parameters are stored in the
    // coroutine's frame, while the temporary lambda and its captures would be gone after this
    // statement.
    auto handle = JoinHandle<>::spawn([](std::shared_ptr<Doorbell> b, std::atomic<int>& n) -> Task<void> {
      while (true) {
        co_await b->wait();
        ++n;
      }
    }(bell, wakes));
    bell->ring();
    if (wait_first) {
      ASSERT_TRUE(testing::wait_until([&] { return wakes.load() == 1; }));
    }
    handle.abort();
    auto ended = run(handle.wait_for(5s));
    ASSERT_TRUE(ended && *ended) << "wakes " << wakes.load();
    EXPECT_EQ(handle.end(), TaskEnd::Aborted);
  }
}

TEST(JoinHandleTest, AnEscapingExceptionIsAFailure) {
  auto handle = JoinHandle<>::spawn([]() -> Task<void> {
    // Suspending first makes the exception escape from a resumed task rather than from its first
    // step.
    co_await sleep_for(1ms);
    throw std::runtime_error("boom");
  }());
  ASSERT_TRUE(run(handle.wait_for(5s)));
  EXPECT_EQ(handle.end(), TaskEnd::Failed);
  EXPECT_EQ(handle.failure(), "boom");
}

}  // namespace
}  // namespace quorvil::core
