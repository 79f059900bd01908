// The registry of running chat turns: one entry per meeting, removed only by its own run (on
// every way out of the turn's task) or by an abort, and the signal each removal gives.
#include "host/chat_cancel_state.h"

#include <gtest/gtest.h>

#include "core/runtime.h"

namespace quorvil::host {
namespace {

// A turn's task that holds its registration and never gets to run.
core::Task<void> turn_holding(ChatRunRegistration registration) {
  co_await registration.cancelled().wait();
}

TEST(ChatCancelStateTest, AnEntryLivesExactlyAsLongAsItsOwnTurn) {
  ChatCancelState state;
  {
    auto first = state.register_run("m1", "r1");
    EXPECT_EQ(state.running_run("m1"), "r1");
    EXPECT_TRUE(state.any_running());
    EXPECT_FALSE(first.cancelled().fired());
    // A newer turn of the meeting replaces the entry: the older's wait ends, and its own
    // release leaves the newer entry alone.
    auto second = state.register_run("m1", "r2");
    EXPECT_TRUE(first.cancelled().fired());
    EXPECT_FALSE(second.cancelled().fired());
    first.release();
    EXPECT_EQ(state.running_run("m1"), "r2");
    // A move hands the hold on; the moved-from side releases nothing.
    {
      auto moved = std::move(second);
      EXPECT_EQ(state.running_run("m1"), "r2");
    }
    EXPECT_FALSE(state.running_run("m1"));
  }
  EXPECT_FALSE(state.any_running());

  // Taken by an abort: the signal reaches the turn, whose later release changes nothing.
  auto third = state.register_run("m2", "r3");
  auto taken = state.take("m2");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->run_id, "r3");
  EXPECT_TRUE(taken->cancel.send());
  EXPECT_TRUE(third.cancelled().fired());
  EXPECT_FALSE(state.take("m2"));
  EXPECT_FALSE(state.release("m2", "r3"));

  // A signal sent after the turn let go of its receiver reaches nobody.
  std::optional<ChatCancelState::Entry> orphan;
  {
    auto gone = state.register_run("m3", "r4");
    orphan = state.take("m3");
  }
  EXPECT_FALSE(orphan->cancel.send());

  // A dropped task releases the entry it held.
  {
    auto task = turn_holding(state.register_run("m4", "r5"));
    EXPECT_EQ(state.running_run("m4"), "r5");
  }
  EXPECT_FALSE(state.any_running());
}

}  // namespace
}  // namespace quorvil::host
