// Waits for a condition that other threads make true, up to a deadline, without assuming
// how long the work takes.
#pragma once

#include <chrono>
#include <thread>

namespace quorvil::testing {

template <class Condition>
bool wait_until(Condition condition, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace quorvil::testing
