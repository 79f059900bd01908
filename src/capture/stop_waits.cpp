#include "capture/stop_waits.h"

#include <algorithm>

#include "capture/capture_chunk.h"

namespace quorvil::capture {

core::Task<bool> sleep_unless_stopped(std::shared_ptr<std::atomic<bool>> stop, std::chrono::milliseconds duration,
                                      std::chrono::milliseconds poll) {
  const auto end = MonoClock::now() + duration;
  while (!stop->load(std::memory_order_acquire)) {
    const auto now = MonoClock::now();
    if (now >= end) co_return true;
    co_await core::sleep_for(std::min<MonoClock::duration>(end - now, poll));
  }
  co_return false;
}

core::Task<void> send_to_relay(CaptureEventSender relay, CaptureEvent event, std::shared_ptr<std::atomic<bool>> stop,
                               std::chrono::milliseconds poll) {
  while (!stop->load(std::memory_order_acquire)) {
    auto sent = relay.try_send(event);
    if (sent || sent.error() == core::SendError::Closed) co_return;
    co_await core::sleep_for(poll);
  }
}

}  // namespace quorvil::capture
