// The capture checks' failure observer: while a check has registered one, every "error" the
// program sends with the code AUDIO_CAPTURE_FAILED adds one to its count, which stops at its
// largest value. Without a registered observer, observing does nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "core/json.h"

namespace quorvil::host {

struct CaptureFailureObserverSlot {
  std::mutex mutex;
  std::uint64_t failures = 0;

  std::uint64_t count() {
    std::lock_guard lock(mutex);
    return failures;
  }
};

// Registers (or, with null, removes) the observer the "error" events go to.
void register_capture_failure_observer(std::shared_ptr<CaptureFailureObserverSlot> slot);

// The "error" payload as sent, {code, message, sessionId} or the array of those three values;
// one without code and message as strings is ignored.
void observe_capture_failure_event(const core::Json& payload);

}  // namespace quorvil::host
