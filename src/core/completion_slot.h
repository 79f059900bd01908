// Where a call that answers once, later, on a thread of its own choosing (a platform
// callback, a main-thread step) meets the task that waits for it: the answer is a value or a
// failure text, set once from any thread; a task waiting for it is resumed, and an answer that
// came before the wait is seen at once. Only the latest waiting task is resumed: a wait that a
// later one replaced stays suspended until its task is aborted. An answer is taken once; the
// slot is empty afterwards.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/doorbell.h"
#include "core/error.h"
#include "core/runtime.h"

namespace quorvil::core {

template <class T>
class CompletionSlot {
 public:
  // The first answer counts; false for a later one, which is dropped.
  bool complete(T value) { return settle(Result<T>(std::move(value))); }
  bool fail(std::string message) { return settle(Result<T>(std::unexpected(Error{std::move(message)}))); }

  // The answer when it has come and was not taken yet; the slot is empty afterwards.
  std::optional<Result<T>> take() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_outcome, std::nullopt);
  }

  // Ends with the answer, at once when it has come.
  Task<Result<T>> wait() {
    auto latch = register_waiter();
    if (latch) co_await latch->wait();
    auto taken = take();
    co_return taken ? std::move(*taken) : fail_text("completion slot emptied");
  }

  // As wait(), but none once `limit` passed first; an answer that comes later stays in the slot.
  Task<std::optional<Result<T>>> wait_for(std::chrono::steady_clock::duration limit) {
    auto latch = register_waiter();
    if (latch) {
      const bool woken = co_await latch->wait_for(limit);
      if (!woken) co_return std::nullopt;
    }
    auto taken = take();
    co_return taken ? std::move(*taken) : fail_text("completion slot emptied");
  }

  // How many waits found no answer and registered; the latest of them is the one resumed.
  std::uint64_t waits() const {
    std::lock_guard lock(m_mutex);
    return m_waits;
  }

 private:
  // None when the answer is there; otherwise the latch of this wait, registered in the same
  // critical section in which no answer was found, so an answer that comes now finds it.
  std::shared_ptr<Latch> register_waiter() {
    std::lock_guard lock(m_mutex);
    if (m_outcome) return nullptr;
    ++m_waits;
    m_waiter = std::make_shared<Latch>();
    return m_waiter;
  }

  static Result<T> fail_text(std::string message) { return std::unexpected(Error{std::move(message)}); }

  bool settle(Result<T> outcome) {
    std::shared_ptr<Latch> waiter;
    {
      std::lock_guard lock(m_mutex);
      if (m_settled) return false;
      m_settled = true;
      m_outcome.emplace(std::move(outcome));
      waiter = std::exchange(m_waiter, nullptr);
    }
    // Woken outside the lock: the waiter takes it again.
    if (waiter) waiter->set();
    return true;
  }

  mutable std::mutex m_mutex;
  bool m_settled = false;
  std::optional<Result<T>> m_outcome;
  std::shared_ptr<Latch> m_waiter;
  std::uint64_t m_waits = 0;
};

}  // namespace quorvil::core
