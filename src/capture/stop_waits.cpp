/*
 * Keeps one process-wide list of wake-ups, keyed by the address of the flag or generation word
 * they watch. A StopWatch adds an entry and removes it when destroyed; raising a flag or
 * announcing a change runs the entries with that address. wait_unless_stopped ties such an entry
 * to a doorbell and rest_unless_stopped repeats it until a deadline, while sleep_unless_stopped
 * and send_to_relay register nothing and look at the flag between sleeps.
 */
#include "capture/stop_waits.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "capture/capture_chunk.h"

namespace quorvil::capture {
namespace {

struct StopWatcher {
  std::uint64_t id;
  const void* watched;  // a stop flag or a generation word
  std::function<void()> wake;
};

struct StopWatchers {
  std::mutex mutex;
  std::uint64_t next_id = 0;
  std::vector<StopWatcher> watchers;
};

StopWatchers& stop_watchers() {
  // Never destroyed: a runtime thread may still end a wait while the process exits.
  static auto* watchers = new StopWatchers;
  return *watchers;
}

// The wake-ups run under the lock, so once remove_watcher returns its wake is neither running nor
// still to come. A wake that created or destroyed a StopWatch would deadlock on this mutex.
void wake_watchers_of(const void* watched) {
  auto& all = stop_watchers();
  std::lock_guard lock(all.mutex);
  for (const auto& watcher : all.watchers) {
    if (watcher.watched == watched) watcher.wake();
  }
}

std::uint64_t add_watcher(const void* watched, std::function<void()> wake) {
  auto& all = stop_watchers();
  std::lock_guard lock(all.mutex);
  const auto id = ++all.next_id;
  all.watchers.push_back({id, watched, std::move(wake)});
  return id;
}

void remove_watcher(std::uint64_t id) {
  auto& all = stop_watchers();
  std::lock_guard lock(all.mutex);
  std::erase_if(all.watchers, [id](const StopWatcher& watcher) { return watcher.id == id; });
}

}  // namespace

bool raise_capture_stop(std::atomic<bool>& stop) {
  // The flag goes up before the list is read: a watcher added too late to be woken finds it
  // already raised.
  const bool was_up = stop.exchange(true, std::memory_order_seq_cst);
  wake_watchers_of(&stop);
  return !was_up;
}

void announce_generation_change(const CaptureGeneration& generation) { wake_watchers_of(&generation); }

StopWatch::StopWatch(const std::atomic<bool>& stop, std::function<void()> wake)
    : m_id(add_watcher(&stop, std::move(wake))) {}

StopWatch::StopWatch(const CaptureGeneration& generation, std::function<void()> wake)
    : m_id(add_watcher(&generation, std::move(wake))) {}

StopWatch::~StopWatch() { remove_watcher(m_id); }

// True can come back before `limit` has passed, on a ring or after kStopLook: a limit of 5 s
// returns after about 1 s, so callers loop.
core::Task<bool> wait_unless_stopped(std::shared_ptr<core::Doorbell> bell, std::shared_ptr<std::atomic<bool>> stop,
                                     std::chrono::steady_clock::duration limit) {
  {
    // Registered before the flag is looked at, so that a raise in between still rings.
    StopWatch watch(*stop, [bell] { bell->ring(); });
    if (!stop->load(std::memory_order_seq_cst)) co_await bell->wait_for(std::min<std::chrono::steady_clock::duration>(limit, kStopLook));
  }
  co_return !stop->load(std::memory_order_acquire);
}

core::Task<bool> rest_unless_stopped(std::shared_ptr<std::atomic<bool>> stop, std::chrono::milliseconds duration) {
  auto bell = std::make_shared<core::Doorbell>();
  // Fixed once, so early returns do not lengthen the rest: 2500 ms is waited as about 1 s, 1 s and
  // 0.5 s.
  const auto end = MonoClock::now() + duration;
  while (!stop->load(std::memory_order_acquire)) {
    const auto now = MonoClock::now();
    if (now >= end) co_return true;
    const bool running = co_await wait_unless_stopped(bell, stop, end - now);
    if (!running) co_return false;
  }
  co_return false;
}

core::Task<bool> sleep_unless_stopped(std::shared_ptr<std::atomic<bool>> stop, std::chrono::milliseconds duration,
                                      std::chrono::milliseconds poll) {
  const auto end = MonoClock::now() + duration;
  while (!stop->load(std::memory_order_acquire)) {
    const auto now = MonoClock::now();
    if (now >= end) co_return true;
    // The last step is cut to what remains: 250 ms with a poll of 100 ms sleeps 100, 100 and 50.
    co_await core::sleep_for(std::min<MonoClock::duration>(end - now, poll));
  }
  co_return false;
}

core::Task<void> send_to_relay(CaptureEventSender relay, CaptureEvent event, std::shared_ptr<std::atomic<bool>> stop,
                               std::chrono::milliseconds poll) {
  while (!stop->load(std::memory_order_acquire)) {
    // Not moved, since after a full channel the same event is offered again.
    auto sent = relay.try_send(event);
    if (sent || sent.error() == core::SendError::Closed) co_return;
    co_await core::sleep_for(poll);
  }
}

}  // namespace quorvil::capture
