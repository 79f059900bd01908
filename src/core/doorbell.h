// Wake-ups between threads and tasks. A doorbell wakes the task waiting on it; producers
// ring it without ever blocking, and rings coalesce, so the waiter re-checks what it waits
// for after every wake-up. A latch is set once and seen by every waiter. Both waits end
// early with an exception when the waiting task is aborted (see join_handle.h).
#pragma once

#include <chrono>
#include <memory>

#include "core/runtime.h"

namespace quorvil::core {

namespace detail {
struct WakeState;
}

class Doorbell {
 public:
  Doorbell();
  ~Doorbell();
  Doorbell(const Doorbell&) = delete;
  Doorbell& operator=(const Doorbell&) = delete;

  // Never blocks; safe from any thread, including real-time audio callbacks.
  void ring();
  // Completes after a ring (possibly one that came before the call).
  Task<void> wait();
  // As wait(), but gives up after `limit`; false when it gave up.
  Task<bool> wait_for(std::chrono::steady_clock::duration limit);

 private:
  std::shared_ptr<detail::WakeState> m_state;
};

class Latch {
 public:
  Latch();
  ~Latch();
  Latch(const Latch&) = delete;
  Latch& operator=(const Latch&) = delete;

  void set();
  bool is_set() const;
  Task<void> wait();
  // False when `limit` passed before the latch was set.
  Task<bool> wait_for(std::chrono::steady_clock::duration limit);

 private:
  std::shared_ptr<detail::WakeState> m_state;
};

}  // namespace quorvil::core
