// A mutex that remembers a holder that ended abnormally: a guard left by an exception marks
// it poisoned for good. It is still acquired afterwards; its users decide what poisoned means.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>

namespace quorvil::core {

class PoisonableMutex {
 public:
  class Guard {
   public:
    explicit Guard(PoisonableMutex& mutex)
        : m_mutex(mutex), m_lock(mutex.m_mutex), m_exceptions(std::uncaught_exceptions()) {}
    ~Guard() {
      if (std::uncaught_exceptions() > m_exceptions) m_mutex.m_poisoned.store(true, std::memory_order_relaxed);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    bool poisoned() const { return m_mutex.poisoned(); }

   private:
    PoisonableMutex& m_mutex;
    std::unique_lock<std::mutex> m_lock;
    int m_exceptions;
  };

  bool poisoned() const { return m_poisoned.load(std::memory_order_relaxed); }

 private:
  std::mutex m_mutex;
  std::atomic<bool> m_poisoned{false};
};

}  // namespace quorvil::core
