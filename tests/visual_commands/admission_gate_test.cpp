// The admission of decisions: permits handed on in arrival order, a waiter that is aborted
// leaves the queue (or hands on the permit it was just granted), and a closed gate refuses
// every waiter and every later request.
#include <gtest/gtest.h>

#include "core/join_handle.h"
#include "support/run_task.h"
#include "support/wait.h"
#include "visual_commands/admission_gate.h"

namespace quorvil::visual_commands {
namespace {

using quorvil::testing::run;

// Takes a permit and holds it until `release` is set; `admitted` says whether it got one.
core::Task<void> hold(std::shared_ptr<AdmissionGate> gate, std::shared_ptr<core::Latch> release,
                      std::shared_ptr<std::atomic<int>> admitted) {
  auto permit = co_await gate->acquire();
  if (!permit) co_return;
  ++*admitted;
  co_await release->wait();
}

TEST(AdmissionGateTest, PermitsPassOnAndAnAbortedWaiterLeavesTheQueue) {
  auto gate = std::make_shared<AdmissionGate>(2);
  auto release = std::make_shared<core::Latch>();
  auto admitted = std::make_shared<std::atomic<int>>(0);
  auto first = core::JoinHandle<void>::spawn(hold(gate, release, admitted));
  auto second = core::JoinHandle<void>::spawn(hold(gate, release, admitted));
  ASSERT_TRUE(quorvil::testing::wait_until([&] { return *admitted == 2; }));
  auto third = core::JoinHandle<void>::spawn(hold(gate, release, admitted));
  ASSERT_TRUE(quorvil::testing::wait_until([&] { return gate->waiting() == 1; }));
  EXPECT_EQ(gate->available(), 0u);

  third.abort();
  run(third.wait());
  EXPECT_EQ(gate->waiting(), 0u);
  auto fourth = core::JoinHandle<void>::spawn(hold(gate, release, admitted));
  ASSERT_TRUE(quorvil::testing::wait_until([&] { return gate->waiting() == 1; }));
  release->set();
  run(first.wait());
  run(second.wait());
  run(fourth.wait());
  EXPECT_EQ(*admitted, 3);
  EXPECT_EQ(gate->available(), 2u);
}

TEST(AdmissionGateTest, AClosedGateRefusesWaitersAndLaterRequests) {
  auto gate = std::make_shared<AdmissionGate>(1);
  auto release = std::make_shared<core::Latch>();
  auto admitted = std::make_shared<std::atomic<int>>(0);
  auto holder = core::JoinHandle<void>::spawn(hold(gate, release, admitted));
  ASSERT_TRUE(quorvil::testing::wait_until([&] { return *admitted == 1; }));
  auto waiter = core::JoinHandle<void>::spawn(hold(gate, release, admitted));
  ASSERT_TRUE(quorvil::testing::wait_until([&] { return gate->waiting() == 1; }));
  gate->close();
  run(waiter.wait());
  EXPECT_EQ(waiter.end(), core::TaskEnd::Completed);
  EXPECT_EQ(*admitted, 1);
  auto late = run(gate->acquire());
  EXPECT_FALSE(late);
  release->set();
  run(holder.wait());
  EXPECT_TRUE(gate->closed());
}

}  // namespace
}  // namespace quorvil::visual_commands
