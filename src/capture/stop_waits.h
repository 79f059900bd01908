// Waits of the capture side that give way to the pipeline's stop flag.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "capture/capture_event.h"
#include "core/runtime.h"

namespace quorvil::capture {

// Sleeps `duration` unless the stop flag rises first (looked at every `poll`); false when it did.
core::Task<bool> sleep_unless_stopped(std::shared_ptr<std::atomic<bool>> stop, std::chrono::milliseconds duration,
                                      std::chrono::milliseconds poll);

// A full relay channel is waited out (the relay drains it); a closed one or a stopped
// pipeline drops the event.
core::Task<void> send_to_relay(CaptureEventSender relay, CaptureEvent event, std::shared_ptr<std::atomic<bool>> stop,
                               std::chrono::milliseconds poll);

}  // namespace quorvil::capture
