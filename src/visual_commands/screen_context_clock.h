// The screen context's time: the monotonic clock that paces dispatch and the finish drain,
// its waits, and the wall clock of speech and frame times. Tests drive their own.
#pragma once

#include <cstdint>
#include <memory>

#include "core/runtime.h"
#include "visual/speech_queue.h"

namespace quorvil::visual_commands {

class ScreenContextClock {
 public:
  virtual ~ScreenContextClock() = default;
  virtual visual::MonotonicTime now() const = 0;
  // Suspends until `instant` (not at all when it has passed).
  virtual core::Task<void> sleep_until(visual::MonotonicTime instant) = 0;
  // Unix milliseconds, never negative.
  virtual std::uint64_t unix_millis_now() const = 0;
};

// The steady clock, the run time's timer and the system clock.
std::shared_ptr<ScreenContextClock> system_screen_context_clock();

}  // namespace quorvil::visual_commands
