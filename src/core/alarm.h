// A deadline that runs an action on the run time once it has passed. Unlike a timer, an alarm
// is set, moved and cleared from any thread, a real-time audio thread included, without
// waking any thread: moving it is one system call on a kernel timer that the run time
// watches. A deadline that is pushed back again and again, for as long as what it guards
// comes in time, costs nothing until it is really reached.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace quorvil::core {

namespace detail {
struct AlarmState;
}

class Alarm {
 public:
  using Clock = std::chrono::steady_clock;

  // `on_due` runs on a run-time thread, once for each instant set that passes.
  explicit Alarm(std::function<void()> on_due);
  // Clears the alarm. An `on_due` already running may still be running as this returns.
  ~Alarm();
  Alarm(const Alarm&) = delete;
  Alarm& operator=(const Alarm&) = delete;

  // Goes off at `due` (at once when it has passed), in place of any instant set before.
  void set(Clock::time_point due);
  void clear();

 private:
  std::shared_ptr<detail::AlarmState> m_state;
};

}  // namespace quorvil::core
