// The process-wide recording-transition lock: one holder at a time; recording start, pause,
// resume and finish hold it while they run. It is only ever tried, never awaited: whoever
// finds it taken is refused with kTransitionInProgress. The guard releases it when dropped
// and may be moved to another thread or task.
#pragma once

#include <atomic>
#include <optional>
#include <string_view>
#include <utility>

namespace quorvil::host {

inline constexpr std::string_view kTransitionInProgress =
    "Recording transition in progress; retry when it completes";

class TransitionLock {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept : m_lock(std::exchange(other.m_lock, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        release();
        m_lock = std::exchange(other.m_lock, nullptr);
      }
      return *this;
    }
    ~Guard() { release(); }
    void release() {
      if (m_lock) std::exchange(m_lock, nullptr)->m_held.store(false, std::memory_order_release);
    }

   private:
    friend class TransitionLock;
    explicit Guard(TransitionLock* lock) : m_lock(lock) {}
    TransitionLock* m_lock;
  };

  std::optional<Guard> try_acquire() {
    bool expected = false;
    if (!m_held.compare_exchange_strong(expected, true, std::memory_order_acquire)) return std::nullopt;
    return Guard(this);
  }
  bool is_held() const { return m_held.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> m_held{false};
};

// The one lock of the process.
TransitionLock& recording_transition_lock();

}  // namespace quorvil::host
