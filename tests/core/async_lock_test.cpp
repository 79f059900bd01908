#include "core/async_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "support/wait.h"

namespace quorvil::core {
namespace {

using namespace std::chrono_literals;

// Coroutines take what they use as parameters: a capturing lambda's closure would be gone
// before the coroutine resumes.
struct Journal {
  std::mutex mutex;
  std::vector<std::string> order;
  void note(std::string what) {
    std::lock_guard guard(mutex);
    order.push_back(std::move(what));
  }
};

Task<void> take_write(AsyncRwLock& lock, Journal& journal, std::string name) {
  auto guard = co_await lock.write();
  journal.note(std::move(name));
}

Task<void> take_read(AsyncRwLock& lock, Journal& journal, std::string name) {
  auto guard = co_await lock.read();
  journal.note(std::move(name));
}

struct Tally {
  int counter = 0;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::atomic<int> finished{0};
};

Task<void> count_under(AsyncMutex& mutex, Tally& tally) {
  for (int round = 0; round < 50; ++round) {
    auto guard = co_await mutex.lock();
    if (tally.inside.fetch_add(1) != 0) tally.overlapped = true;
    ++tally.counter;
    tally.inside.fetch_sub(1);
  }
  ++tally.finished;
}

TEST(AsyncLockTest, TryLocksFollowTheSides) {
  AsyncRwLock lock;
  auto r1 = lock.try_read();
  auto r2 = lock.try_read();
  ASSERT_TRUE(r1 && r2);
  EXPECT_FALSE(lock.try_write());
  r1.reset();
  r2.reset();
  auto w = lock.try_write();
  ASSERT_TRUE(w);
  EXPECT_FALSE(lock.try_read());
  EXPECT_FALSE(lock.try_write());
  w.reset();
  EXPECT_TRUE(lock.try_read());
}

// Waiters are served in arrival order, and a reader that comes while a writer waits queues
// behind the writer.
TEST(AsyncLockTest, WaitersAreServedInArrivalOrder) {
  auto& runtime = Runtime::global();
  AsyncRwLock lock;
  Journal journal;

  auto holder = lock.try_read();
  ASSERT_TRUE(holder);
  auto wait_for_waiters = [&](std::size_t count) {
    return testing::wait_until([&] { return lock.waiter_count() == count; }, 30s);
  };
  runtime.spawn(take_write(lock, journal, "writer"));
  ASSERT_TRUE(wait_for_waiters(1));
  EXPECT_FALSE(lock.try_read()) << "a waiting writer holds back new readers";
  runtime.spawn(take_read(lock, journal, "late reader"));
  ASSERT_TRUE(wait_for_waiters(2));
  {
    std::lock_guard guard(journal.mutex);
    EXPECT_TRUE(journal.order.empty()) << "nobody runs while the first reader holds the lock";
  }
  holder.reset();

  // Queued last, so it runs after both.
  ASSERT_TRUE(runtime.block_on(take_write(lock, journal, "last"), 5s));
  std::lock_guard guard(journal.mutex);
  EXPECT_EQ(journal.order, (std::vector<std::string>{"writer", "late reader", "last"}));
}

// A shared hold is granted at once though a writer waits, and the writer waits for both; an
// empty guard shares nothing.
TEST(AsyncLockTest, ASharedReadHoldPassesAWaitingWriterWhichWaitsForBoth) {
  auto& runtime = Runtime::global();
  AsyncRwLock lock;
  Journal journal;
  auto holder = lock.try_read();
  ASSERT_TRUE(holder);
  runtime.spawn(take_write(lock, journal, "writer"));
  testing::wait_until([&] { return lock.waiter_count() >= 1; }, 30s);
  ASSERT_EQ(lock.waiter_count(), 1u);

  auto second = holder->share();
  holder.reset();
  EXPECT_FALSE(lock.try_write()) << "the shared hold still holds the read side";
  {
    std::lock_guard guard(journal.mutex);
    EXPECT_TRUE(journal.order.empty());
  }
  second.unlock();
  ASSERT_TRUE(runtime.block_on(take_read(lock, journal, "after"), 5s));
  std::lock_guard guard(journal.mutex);
  EXPECT_EQ(journal.order, (std::vector<std::string>{"writer", "after"}));

  AsyncRwLock::ReadGuard empty;
  auto none = empty.share();
  none.unlock();
  EXPECT_TRUE(lock.try_write()) << "sharing an empty guard took no hold";
}

// A downgraded write hold lets the readers queued before the next writer in, keeps that
// writer waiting, and releases as a read hold.
TEST(AsyncLockTest, DowngradeAdmitsQueuedReadersButNoWriter) {
  auto& runtime = Runtime::global();
  AsyncRwLock lock;
  Journal journal;
  auto writer = lock.try_write();
  ASSERT_TRUE(writer);
  auto wait_for_waiters = [&](std::size_t count) {
    return testing::wait_until([&] { return lock.waiter_count() == count; }, 30s);
  };
  runtime.spawn(take_read(lock, journal, "reader"));
  ASSERT_TRUE(wait_for_waiters(1));
  runtime.spawn(take_write(lock, journal, "writer"));
  ASSERT_TRUE(wait_for_waiters(2));

  AsyncRwLock::ReadGuard shared = lock.downgrade(std::move(*writer));
  ASSERT_TRUE(wait_for_waiters(1)) << "the queued reader is admitted, the writer still waits";
  EXPECT_FALSE(lock.try_write());
  shared.unlock();
  ASSERT_TRUE(runtime.block_on(take_write(lock, journal, "last"), 5s));
  std::lock_guard guard(journal.mutex);
  EXPECT_EQ(journal.order, (std::vector<std::string>{"reader", "writer", "last"}));
}

struct LimitedWrite {
  std::atomic<bool> done{false};
  std::atomic<bool> granted{false};
};

Task<void> write_within_noting(AsyncRwLock& lock, std::chrono::milliseconds limit, LimitedWrite& outcome) {
  auto guard = co_await lock.write_within(limit);
  outcome.granted = guard.has_value();
  outcome.done = true;
}

// A writer with a limit holds back the readers that come after it while it waits; once its
// time runs out it leaves the queue, they get in, and it holds nothing. Within its time it
// gets the write side like any writer. Only the writer that must give up has a short limit,
// so a slow machine changes when it gives up, never what the test sees.
TEST(AsyncLockTest, AWriterWithALimitGivesUpAndLetsTheReadersBehindItIn) {
  auto& runtime = Runtime::global();
  AsyncRwLock lock;
  Journal journal;
  auto holder = lock.try_read();
  ASSERT_TRUE(holder);
  LimitedWrite first;
  runtime.spawn(write_within_noting(lock, 100ms, first));
  ASSERT_TRUE(runtime.block_on(take_read(lock, journal, "late reader"), 30s)) << "the reader got in once the writer gave up";
  // The writer's task resumes on its own strand, beside the reader's.
  EXPECT_TRUE(testing::wait_until([&] { return first.done.load(); }, 30s));
  EXPECT_FALSE(first.granted);
  EXPECT_EQ(lock.waiter_count(), 0u);
  EXPECT_FALSE(lock.try_write()) << "the first reader still holds the lock";

  LimitedWrite second;
  runtime.spawn(write_within_noting(lock, 600s, second));
  testing::wait_until([&] { return lock.waiter_count() >= 1; }, 30s);
  ASSERT_EQ(lock.waiter_count(), 1u);
  EXPECT_FALSE(lock.try_read()) << "a waiting writer holds back the readers behind it";
  EXPECT_FALSE(lock.try_write());
  holder.reset();
  testing::wait_until([&] { return second.done.load(); }, 30s);
  EXPECT_TRUE(second.granted);
  EXPECT_TRUE(lock.try_read()) << "the granted guard was dropped with its task";
}

// A writer with a limit that gives up between two other waiters leaves them queued in their
// order. Should it give up before the one behind it is queued, it was last in the queue: the
// test then sees the same, without the case it is there for.
TEST(AsyncLockTest, AWriterThatGivesUpInTheMiddleOfTheQueueKeepsTheOthersInOrder) {
  AsyncRwLock lock;
  Journal journal;
  LimitedWrite middle;
  // Until `count` tasks wait, or until the middle one gave up.
  auto queued = [&](std::size_t count) {
    return testing::wait_until([&] { return middle.done || lock.waiter_count() == count; });
  };
  auto holder = lock.try_write();
  ASSERT_TRUE(holder);
  auto& runtime = Runtime::global();
  runtime.spawn(take_write(lock, journal, "first"));
  ASSERT_TRUE(queued(1));
  runtime.spawn(write_within_noting(lock, 200ms, middle));
  ASSERT_TRUE(queued(2));
  runtime.spawn(take_read(lock, journal, "last"));
  ASSERT_TRUE(testing::wait_until([&] { return middle.done && lock.waiter_count() == 2; }));
  EXPECT_FALSE(middle.granted);
  holder.reset();
  ASSERT_TRUE(testing::wait_until([&] {
    std::lock_guard guard(journal.mutex);
    return journal.order.size() == 2;
  }));
  std::lock_guard guard(journal.mutex);
  EXPECT_EQ(journal.order, (std::vector<std::string>{"first", "last"}));
}

// A reader with a limit gives up while a writer holds the lock past it and holds nothing; a
// free lock is granted at once, beside other readers.
TEST(AsyncLockTest, AReaderWithALimitGivesUpWhileAWriterHolds) {
  auto& runtime = Runtime::global();
  AsyncRwLock lock;
  auto writer = lock.try_write();
  ASSERT_TRUE(writer);
  auto refused = runtime.block_on(lock.read_within(50ms), 30s);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->has_value());
  EXPECT_EQ(lock.waiter_count(), 0u);
  writer.reset();
  auto other = lock.try_read();
  auto granted = runtime.block_on(lock.read_within(50ms), 30s);
  ASSERT_TRUE(granted && granted->has_value());
  EXPECT_FALSE(lock.try_write()) << "both readers hold the lock";
}

TEST(AsyncLockTest, MutexExcludesManyTasks) {
  auto& runtime = Runtime::global();
  AsyncMutex mutex;
  Tally tally;
  constexpr int kTasks = 64;
  for (int i = 0; i < kTasks; ++i) runtime.spawn(count_under(mutex, tally));
  testing::wait_until([&] { return tally.finished.load() == kTasks; }, 30s);
  ASSERT_EQ(tally.finished.load(), kTasks);
  EXPECT_FALSE(tally.overlapped.load());
  auto guard = mutex.try_lock();
  ASSERT_TRUE(guard);
  EXPECT_EQ(tally.counter, kTasks * 50);
}

}  // namespace
}  // namespace quorvil::core
