// Waits of the capture side that give way to the pipeline's stop flag, and the raising of a
// stop flag (or a change of the capture's generation word) that wakes the waits watching it at
// once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "capture/capture_chunk.h"
#include "capture/capture_event.h"
#include "core/doorbell.h"
#include "core/runtime.h"

namespace quorvil::capture {

// Raises a stop flag and runs the wake-up of every StopWatch on it. Waits that watch a flag
// sleep until they are due; a flag raised by a plain store is seen at their next look, at
// most kStopLook later.
// True for the call that raised it.
bool raise_capture_stop(std::atomic<bool>& stop);

inline constexpr std::chrono::seconds kStopLook{1};

// Runs the wake-up of every StopWatch on `generation`, after a pause or a resume changed it.
void announce_generation_change(const CaptureGeneration& generation);

// While it lives, raise_capture_stop on `stop` (or announce_generation_change on
// `generation`) runs `wake` (on the raising thread; it must not block).
class StopWatch {
 public:
  StopWatch(const std::atomic<bool>& stop, std::function<void()> wake);
  StopWatch(const CaptureGeneration& generation, std::function<void()> wake);
  ~StopWatch();
  StopWatch(const StopWatch&) = delete;
  StopWatch& operator=(const StopWatch&) = delete;

 private:
  std::uint64_t m_id;
};

// Waits for a ring of `bell`, the raising of `stop` or the end of `limit`; false when the stop
// flag is up afterwards.
core::Task<bool> wait_unless_stopped(std::shared_ptr<core::Doorbell> bell, std::shared_ptr<std::atomic<bool>> stop,
                                     std::chrono::steady_clock::duration limit);

// Sleeps `duration` unless the stop flag is raised first; false when it was.
core::Task<bool> rest_unless_stopped(std::shared_ptr<std::atomic<bool>> stop, std::chrono::milliseconds duration);

// Sleeps `duration` unless the stop flag rises first (looked at every `poll`); false when it did.
core::Task<bool> sleep_unless_stopped(std::shared_ptr<std::atomic<bool>> stop, std::chrono::milliseconds duration,
                                      std::chrono::milliseconds poll);

// A full relay channel is waited out (the relay drains it); a closed one or a stopped
// pipeline drops the event.
core::Task<void> send_to_relay(CaptureEventSender relay, CaptureEvent event, std::shared_ptr<std::atomic<bool>> stop,
                               std::chrono::milliseconds poll);

}  // namespace quorvil::capture
