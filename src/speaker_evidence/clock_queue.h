// The archive clock's queue: at most 4096 messages from the audio path, the participant
// observer and the finish to the clock's one worker thread. Offers never wait. A span offer
// does not wake the worker, so the audio path pays for no system call: the worker looks once a
// second (about 25 spans arrive in one), or at once when a chunk's worth of spans waits; every
// other message wakes it at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace quorvil::speaker_evidence {

template <class T>
class ClockQueue {
 public:
  static constexpr std::size_t kCapacity = 4096;
  static constexpr std::chrono::milliseconds kLookInterval{1000};
  static constexpr std::size_t kWakeAt = 256;

  // False when full, closed to producers or without its worker.
  bool offer(T item, bool wake) {
    {
      std::lock_guard lock(m_mutex);
      if (m_producers_closed || m_worker_gone || m_items.size() >= kCapacity) return false;
      m_items.push_back(std::move(item));
      wake = wake || m_items.size() == kWakeAt;
    }
    if (wake) m_ready.notify_one();
    return true;
  }

  // The clock's own sending side is dropped: once the queue is empty the worker is told so.
  void close_producers() {
    {
      std::lock_guard lock(m_mutex);
      m_producers_closed = true;
    }
    m_ready.notify_one();
  }

  // The worker ended: nothing more is taken.
  void close_worker() {
    std::lock_guard lock(m_mutex);
    m_worker_gone = true;
    m_items.clear();
  }

  // The next message, or none once the producers are closed and nothing waits.
  std::optional<T> receive() {
    std::unique_lock lock(m_mutex);
    while (m_items.empty()) {
      if (m_producers_closed) return std::nullopt;
      m_ready.wait_for(lock, kLookInterval);
    }
    T item = std::move(m_items.front());
    m_items.pop_front();
    return item;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::deque<T> m_items;
  bool m_producers_closed = false;
  bool m_worker_gone = false;
};

}  // namespace quorvil::speaker_evidence
