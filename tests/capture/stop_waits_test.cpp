#include "capture/stop_waits.h"

#include <gtest/gtest.h>

#include "core/join_handle.h"

namespace quorvil::capture {
namespace {

using namespace std::chrono_literals;

// A raised stop ends the waits watching its flag; a wait on another flag goes on.
TEST(StopWaitsTest, RaisingTheStopEndsTheWaitsWatchingIt) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto other = std::make_shared<std::atomic<bool>>(false);
  auto resting = core::JoinHandle<bool>::spawn(rest_unless_stopped(stop, std::chrono::milliseconds(60s)));
  auto waiting = core::JoinHandle<bool>::spawn(
      wait_unless_stopped(std::make_shared<core::Doorbell>(), stop, std::chrono::milliseconds(60s)));
  auto unrelated = core::JoinHandle<bool>::spawn(rest_unless_stopped(other, std::chrono::milliseconds(60s)));
  EXPECT_FALSE(core::Runtime::global().block_on(resting.wait_for(100ms), 5s).value_or(true));
  EXPECT_TRUE(raise_capture_stop(*stop));
  EXPECT_FALSE(raise_capture_stop(*stop));  // only the first call raises it
  ASSERT_TRUE(core::Runtime::global().block_on(resting.wait_for(30s), 31s).value_or(false));
  ASSERT_TRUE(core::Runtime::global().block_on(waiting.wait_for(30s), 31s).value_or(false));
  EXPECT_EQ(resting.take_value(), false);
  EXPECT_EQ(waiting.take_value(), false);
  EXPECT_FALSE(core::Runtime::global().block_on(unrelated.wait_for(0ms), 5s).value_or(true));
  raise_capture_stop(*other);
  ASSERT_TRUE(core::Runtime::global().block_on(unrelated.wait_for(30s), 31s).value_or(false));
}

// A stop stored plainly is still seen, at the next look.
TEST(StopWaitsTest, APlainlyStoredStopIsSeenAtTheNextLook) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto resting = core::JoinHandle<bool>::spawn(rest_unless_stopped(stop, std::chrono::milliseconds(60s)));
  stop->store(true);
  ASSERT_TRUE(core::Runtime::global().block_on(resting.wait_for(30s), 31s).value_or(false));
  EXPECT_EQ(resting.take_value(), false);
}

}  // namespace
}  // namespace quorvil::capture
