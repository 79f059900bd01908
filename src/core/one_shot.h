// A one-shot signal between two tasks: the sending side fires it once, and the receiving side's
// wait ends when it was fired or when the sending side was dropped without firing.
#pragma once

#include <chrono>
#include <memory>
#include <utility>

#include "core/doorbell.h"
#include "core/runtime.h"

namespace quorvil::core {

class OneShotSender {
 public:
  OneShotSender() = default;
  explicit OneShotSender(std::shared_ptr<Latch> latch) : m_latch(std::move(latch)) {}
  OneShotSender(OneShotSender&& other) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    if (this != &other) {
      send();
      m_latch = std::move(other.m_latch);
    }
    return *this;
  }
  OneShotSender(const OneShotSender&) = delete;
  OneShotSender& operator=(const OneShotSender&) = delete;
  ~OneShotSender() { send(); }

  // Fires the signal (once); true when a receiving side still held it.
  bool send() {
    if (!m_latch) return false;
    auto latch = std::exchange(m_latch, nullptr);
    bool held = latch.use_count() > 1;
    latch->set();
    return held;
  }

 private:
  std::shared_ptr<Latch> m_latch;
};

class OneShotReceiver {
 public:
  explicit OneShotReceiver(std::shared_ptr<Latch> latch) : m_latch(std::move(latch)) {}

  bool fired() const { return m_latch->is_set(); }
  // Ends when the signal was sent or its sender dropped.
  Task<void> wait() const { return wait_on(m_latch); }
  // True when it ended within `limit`.
  Task<bool> wait_for(std::chrono::steady_clock::duration limit) const { return wait_on_for(m_latch, limit); }

 private:
  static Task<void> wait_on(std::shared_ptr<Latch> latch) { co_await latch->wait(); }
  static Task<bool> wait_on_for(std::shared_ptr<Latch> latch, std::chrono::steady_clock::duration limit) {
    co_return co_await latch->wait_for(limit);
  }

  std::shared_ptr<Latch> m_latch;
};

inline std::pair<OneShotSender, OneShotReceiver> one_shot() {
  auto latch = std::make_shared<Latch>();
  return {OneShotSender(latch), OneShotReceiver(latch)};
}

}  // namespace quorvil::core
