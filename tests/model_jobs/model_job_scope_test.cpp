// The model-job scope and the run binding: values that follow one task across its steps and
// threads, nest, stay out of spawned tasks and of other work on the same thread; the run's
// gate as the run's work sees it.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <regex>

#include "agent/task_run.h"
#include "core/async_lock.h"
#include "core/runtime.h"
#include "model_jobs/model_job_scope.h"
#include "support/run_task.h"
#include "support/wait.h"

namespace quorvil::model_jobs {
namespace {

using ScopePtr = std::shared_ptr<ModelJobScope>;

core::Task<ScopePtr> scope_after_a_step() {
  co_await core::sleep_for(std::chrono::milliseconds(1));
  co_return current_model_job_scope();
}

core::Task<std::pair<ScopePtr, ScopePtr>> outer_and_nested() {
  ScopePtr outer = current_model_job_scope();
  ScopePtr nested = co_await run_in_model_job_scope(std::string("other-scope"), scope_after_a_step());
  co_return std::pair{outer, nested};
}

TEST(ModelJobScopeTest, NestedWrappersShareTheOuterScopeAcrossSteps) {
  auto [outer, nested] = testing::run(run_in_model_job_scope(std::string("account-a"), outer_and_nested()));
  ASSERT_TRUE(outer);
  EXPECT_EQ(nested, outer);
  EXPECT_EQ(outer->account_storage_scope_id(), "account-a");
  EXPECT_TRUE(std::regex_match(outer->run_id(),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << outer->run_id();
  EXPECT_FALSE(testing::run(scope_after_a_step())) << "nothing outside a wrapper";
}

core::Task<std::pair<ScopePtr, ScopePtr>> two_wrappers() {
  ScopePtr first = co_await run_in_model_job_scope(std::nullopt, scope_after_a_step());
  ScopePtr second = co_await run_in_model_job_scope(std::nullopt, scope_after_a_step());
  co_return std::pair{first, second};
}

TEST(ModelJobScopeTest, SeparateWrappersAreSeparateScopes) {
  auto [first, second] = testing::run(two_wrappers());
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  EXPECT_NE(first->run_id(), second->run_id());
  EXPECT_FALSE(first->account_storage_scope_id());
}

core::Task<ScopePtr> scope_of_a_spawned_task(std::shared_ptr<std::promise<ScopePtr>> seen) {
  core::Runtime::global().spawn([](std::shared_ptr<std::promise<ScopePtr>> out) -> core::Task<void> {
    out->set_value(current_model_job_scope());
    co_return;
  }(seen));
  co_return current_model_job_scope();
}

TEST(ModelJobScopeTest, SpawnedTasksDoNotInheritTheScope) {
  auto seen = std::make_shared<std::promise<ScopePtr>>();
  auto spawned = seen->get_future();
  ScopePtr own = testing::run(run_in_model_job_scope(std::nullopt, scope_of_a_spawned_task(seen)));
  EXPECT_TRUE(own);
  ASSERT_EQ(spawned.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(spawned.get());
}

// One worker thread: while a task sits suspended inside its scope, other work on that thread
// sees no scope.
TEST(ModelJobScopeTest, ASuspendedScopeLeavesItsThreadClean) {
  core::Runtime runtime(1, 1);
  core::AsyncMutex blocker;
  auto held = blocker.try_lock();
  ASSERT_TRUE(held);
  std::atomic<bool> started{false};
  std::atomic<bool> inside{false};
  std::atomic<bool> finished{false};
  auto waiting = [&]() -> core::Task<void> {
    inside = current_model_job_scope() != nullptr;
    started = true;
    auto guard = co_await blocker.lock();
    finished = true;
  };
  runtime.spawn(run_in_model_job_scope(std::nullopt, waiting()));
  ASSERT_TRUE(testing::wait_until([&] { return started.load(); }));
  EXPECT_TRUE(inside.load());
  auto other = runtime.block_on([]() -> core::Task<bool> { co_return current_model_job_scope() != nullptr; }(),
                                std::chrono::seconds(10));
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other);
  held.reset();
  EXPECT_TRUE(testing::wait_until([&] { return finished.load(); }));
  runtime.stop();
}

core::Task<bool> passes_gate(std::atomic<bool>& passed) {
  co_await agent::wait_for_task_run_gate();
  passed = true;
  co_return true;
}

TEST(TaskRunGateTest, WithoutARunTheGateIsNoWait) {
  std::atomic<bool> passed{false};
  EXPECT_TRUE(testing::run(passes_gate(passed)));
  EXPECT_FALSE(testing::run([]() -> core::Task<bool> {
    auto hold = co_await agent::hold_task_run_gate();
    co_return hold.has_value();
  }()));
}

TEST(TaskRunGateTest, StepsWaitWhileTheGateIsHeldExclusively) {
  auto run = std::make_shared<agent::TaskRunHandle>();
  auto exclusive = run->gate->try_write();
  ASSERT_TRUE(exclusive);
  std::atomic<bool> passed{false};
  core::Runtime::global().spawn([](std::shared_ptr<agent::TaskRunHandle> r, std::atomic<bool>& p) -> core::Task<void> {
    co_await agent::run_in_task_run(std::move(r), passes_gate(p));
  }(run, passed));
  ASSERT_TRUE(testing::wait_until([&] { return run->gate->waiter_count() == 1; }));
  EXPECT_FALSE(passed.load());
  exclusive.reset();
  ASSERT_TRUE(testing::wait_until([&] { return passed.load(); }));
  EXPECT_TRUE(run->gate->try_write()) << "the passing hold was let go";
}

TEST(TaskRunGateTest, ATurnInsideTheRunKeepsAWriterWaitingUntilItEnds) {
  auto run = std::make_shared<agent::TaskRunHandle>();
  core::AsyncMutex turn_end;
  auto ending = turn_end.try_lock();
  std::atomic<bool> turn_started{false};
  std::atomic<bool> writer_in{false};
  auto turn = [&]() -> core::Task<void> {
    auto hold = co_await agent::hold_task_run_gate();
    turn_started = hold.has_value();
    auto end = co_await turn_end.lock();
  };
  core::Runtime::global().spawn(agent::run_in_task_run(run, turn()));
  ASSERT_TRUE(testing::wait_until([&] { return turn_started.load(); }));
  core::Runtime::global().spawn([](std::shared_ptr<agent::TaskRunHandle> r, std::atomic<bool>& in) -> core::Task<void> {
    auto guard = co_await r->gate->write();
    in = true;
  }(run, writer_in));
  ASSERT_TRUE(testing::wait_until([&] { return run->gate->waiter_count() == 1; }));
  EXPECT_FALSE(writer_in.load());
  ending.reset();
  ASSERT_TRUE(testing::wait_until([&] { return writer_in.load(); }));
}

core::Task<std::pair<bool, bool>> both_bound() {
  co_await core::sleep_for(std::chrono::milliseconds(1));
  co_return std::pair{agent::current_task_run() != nullptr, current_model_job_scope() != nullptr};
}

TEST(TaskRunGateTest, TheRunStaysBoundInsideTheScopesWithinIt) {
  auto run = std::make_shared<agent::TaskRunHandle>();
  auto [bound, scoped] = testing::run(agent::run_in_task_run(run, run_in_model_job_scope(std::nullopt, both_bound())));
  EXPECT_TRUE(bound);
  EXPECT_TRUE(scoped);
}

}  // namespace
}  // namespace quorvil::model_jobs
