#include "core/runtime.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fstream>
#include <iterator>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/join_handle.h"
#include "support/wait.h"

namespace quorvil::core {
namespace {

using namespace std::chrono_literals;

TEST(RuntimeTest, BlockOnReturnsValuesAndErrors) {
  Runtime runtime(2, 2);
  auto value = runtime.block_on([]() -> Task<int> { co_return 42; }(), 5s);
  EXPECT_EQ(value.value(), 42);

  auto thrown = runtime.block_on([]() -> Task<int> {
    throw std::runtime_error("boom");
    co_return 0;
  }(), 5s);
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error().message, "boom");
}

TEST(RuntimeTest, BlockOnGivesUpAtTheDeadline) {
  Runtime runtime(1, 1);
  auto late = runtime.block_on([]() -> Task<void> { co_await sleep_for(2s); }(), 20ms);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, "timed out after 20 ms");
}

TEST(RuntimeTest, BlockingWorkRunsOffTheTaskThreads) {
  Runtime runtime(1, 2);
  auto result = runtime.block_on(
      [&runtime]() -> Task<bool> {
        auto task_thread = std::this_thread::get_id();
        auto work_thread = co_await runtime.run_blocking([] { return std::this_thread::get_id(); });
        co_return work_thread != task_thread;
      }(),
      5s);
  EXPECT_TRUE(result.value());
}

// Blocking work cannot be interrupted: a task aborted while it waits for some ends aborted
// once the work returns, and the process goes on.
TEST(RuntimeTest, ATaskAbortedWhileItsBlockingWorkRunsEndsAbortedWhenTheWorkReturns) {
  auto started = std::make_shared<std::atomic<bool>>(false);
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto waiting = [](std::shared_ptr<std::atomic<bool>> started, std::shared_ptr<std::atomic<bool>> release) -> Task<int> {
    auto work = [started, release] {
      started->store(true);
      while (!release->load()) std::this_thread::sleep_for(1ms);
      return 1;
    };
    co_return co_await Runtime::global().run_blocking(std::move(work));
  };
  auto handle = JoinHandle<int>::spawn(waiting(started, release));
  ASSERT_TRUE(testing::wait_until([&] { return started->load(); }));
  handle.abort();
  release->store(true);
  ASSERT_TRUE(testing::wait_until([&] { return handle.is_finished(); }));
  EXPECT_EQ(handle.end(), TaskEnd::Aborted);
  EXPECT_EQ(Runtime::global().block_on([]() -> Task<int> { co_return co_await Runtime::global().run_blocking([] { return 7; }); }(), 5s).value(), 7);
}

// Coroutine parameters live in the frame; lambda captures would die with the temporary.
Task<void> receive_three(std::shared_ptr<Channel<int>> channel, std::atomic<int>& sum) {
  for (int i = 0; i < 3; ++i) sum += co_await channel->async_receive(boost::asio::use_awaitable);
}

Task<void> send_three(std::shared_ptr<Channel<int>> channel) {
  for (int i = 1; i <= 3; ++i) co_await channel->async_send({}, i, boost::asio::use_awaitable);
}

TEST(RuntimeTest, SpawnedTasksRunAndChannelsDeliver) {
  Runtime runtime(2, 1);
  auto channel = std::make_shared<Channel<int>>(runtime.executor(), 4);
  std::atomic<int> sum{0};
  runtime.spawn(receive_three(channel, sum));
  runtime.spawn(send_three(channel));
  EXPECT_TRUE(testing::wait_until([&] { return sum.load() == 6; }));
}

// The state letter of this process's thread `tid` ('S' while it sleeps); ' ' once it is gone.
char thread_state(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : ' ';
}

// A task's hand-off to another (here a channel's value) runs on the worker that made it, which
// is about to be free, instead of waking an idle worker for it: once the two tasks met on one
// worker they stay there.
TEST(RuntimeTest, AHandOffBetweenTasksRunsOnTheWorkerThatMadeIt) {
  constexpr int kWorkers = 4;
  Runtime runtime(kWorkers, 1);
  // Every worker is asleep before the tasks start, and one task starting them wakes only one:
  // a worker that is awake (still starting, or woken for a second task from outside, late on a
  // loaded machine) takes a step queued behind the running one, and parts the tasks.
  std::latch arrived(kWorkers);
  std::mutex mutex;
  std::vector<pid_t> workers;
  auto arrive = [&]() -> Task<void> {
    {
      std::lock_guard lock(mutex);
      workers.push_back(::gettid());
    }
    arrived.arrive_and_wait();
    co_return;
  };
  for (int i = 0; i < kWorkers; ++i) runtime.spawn(arrive());
  ASSERT_TRUE(testing::wait_until([&] {
    return arrived.try_wait() && std::ranges::all_of(workers, [](pid_t tid) { return thread_state(tid) == 'S'; });
  }));
  auto channel = std::make_shared<Channel<std::thread::id>>(runtime.executor(), 0);
  constexpr int kHandOffs = 40;
  std::atomic<int> received{0};
  std::atomic<int> on_sender_thread{0};
  auto receive = [&]() -> Task<void> {
    for (int i = 0; i < kHandOffs; ++i) {
      const auto sender = co_await channel->async_receive(boost::asio::use_awaitable);
      if (i >= kHandOffs / 2 && sender == std::this_thread::get_id()) ++on_sender_thread;
      ++received;
    }
  };
  auto send = [&]() -> Task<void> {
    for (int i = 0; i < kHandOffs; ++i) {
      co_await channel->async_send({}, std::this_thread::get_id(), boost::asio::use_awaitable);
    }
  };
  auto start = [&]() -> Task<void> {
    runtime.spawn(receive());
    runtime.spawn(send());
    co_return;
  };
  runtime.spawn(start());
  ASSERT_TRUE(testing::wait_until([&] { return received.load() == kHandOffs; }));
  EXPECT_EQ(on_sender_thread.load(), kHandOffs / 2);
}

// The branches of a race run on their task's strand, so they never take steps at once.
TEST(RuntimeTest, TheBranchesOfARaceRunOnTheirTasksStrand) {
  using namespace boost::asio::experimental::awaitable_operators;
  using TaskStrand = boost::asio::strand<boost::asio::io_context::executor_type>;
  auto on_strand = [](TaskStrand strand) -> Task<bool> {
    co_await sleep_for(1ms);
    co_return strand.running_in_this_thread();
  };
  auto race = [&]() -> Task<int> {
    auto executor = co_await boost::asio::this_coro::executor;
    const auto* strand = executor.target<TaskStrand>();
    if (strand == nullptr) co_return -1;
    auto both = co_await (on_strand(*strand) && on_strand(*strand));
    co_return int(std::get<0>(both)) + int(std::get<1>(both));
  };
  Runtime runtime(4, 1);
  EXPECT_EQ(runtime.block_on(race(), 20s).value(), 2);
  std::atomic<int> spawned{0};
  auto spawn_race = [&]() -> Task<void> { spawned = co_await race(); };
  runtime.spawn(spawn_race());
  EXPECT_TRUE(testing::wait_until([&] { return spawned.load() == 2; }));
}

Task<void> failing_task() {
  throw std::runtime_error("detached failure");
  co_return;
}

TEST(RuntimeTest, AFailingDetachedTaskDoesNotStopTheRuntime) {
  Runtime runtime(1, 1);
  runtime.spawn(failing_task());
  EXPECT_EQ(runtime.block_on([]() -> Task<int> { co_return 7; }(), 5s).value(), 7);
}

}  // namespace
}  // namespace quorvil::core
