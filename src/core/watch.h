// A single value that one side writes and other tasks wait on: every write advances a
// version and wakes the waiters, who read the value anew. Closing the watch (its writer went
// away) wakes them too and stays visible.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#include "core/doorbell.h"

namespace quorvil::core {

template <class T>
class Watch {
 public:
  explicit Watch(T initial) : m_value(std::move(initial)) {}
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  T get() const {
    std::lock_guard lock(m_mutex);
    return m_value;
  }
  std::uint64_t version() const {
    std::lock_guard lock(m_mutex);
    return m_version;
  }
  bool closed() const {
    std::lock_guard lock(m_mutex);
    return m_closed;
  }

  void set(T value) {
    {
      std::lock_guard lock(m_mutex);
      m_value = std::move(value);
      ++m_version;
    }
    m_bell.ring();
  }

  void close() {
    {
      std::lock_guard lock(m_mutex);
      m_closed = true;
    }
    m_bell.ring();
  }

  // True once the version has moved past `seen` or the watch has closed; false when `limit`
  // passed first.
  Task<bool> changed_since(std::uint64_t seen, std::chrono::steady_clock::duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      {
        std::lock_guard lock(m_mutex);
        if (m_version != seen || m_closed) co_return true;
      }
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) co_return false;
      co_await m_bell.wait_for(deadline - now);
    }
  }

 private:
  mutable std::mutex m_mutex;
  T m_value;
  std::uint64_t m_version = 0;
  bool m_closed = false;
  Doorbell m_bell;
};

}  // namespace quorvil::core
