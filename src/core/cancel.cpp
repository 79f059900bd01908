/*
 * Copies of a token share one state: a raised flag and a map of callbacks under a mutex.
 * Registering adds to the map, dropping the handle erases from it, and cancelling empties it and
 * runs what it held.
 */
#include "core/cancel.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace quorvil::core {

struct CancelToken::Registration::State {
  std::atomic<bool> raised{false};
  std::mutex mutex;
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, std::function<void()>> callbacks;
};

CancelToken::CancelToken() : m_state(std::make_shared<Registration::State>()) {}

void CancelToken::cancel() const {
  std::map<std::uint64_t, std::function<void()>> callbacks;
  {
    std::lock_guard lock(m_state->mutex);
    // The exchange lets only the first call go on, so no callback runs twice.
    if (m_state->raised.exchange(true)) return;
    callbacks.swap(m_state->callbacks);
  }
  // Run outside the lock, since a callback that registers or drops a handle takes the same mutex.
  for (auto& [id, callback] : callbacks) callback();
}

bool CancelToken::cancelled() const { return m_state->raised.load(); }

CancelToken::Registration CancelToken::on_cancel(std::function<void()> callback) const {
  {
    std::lock_guard lock(m_state->mutex);
    // Checked under the lock that cancel() holds: a callback is either in the map before the swap
    // or sees the flag here.
    if (!m_state->raised.load()) {
      auto id = m_state->next_id++;
      m_state->callbacks.emplace(id, std::move(callback));
      return Registration(m_state, id);
    }
  }
  callback();
  return {};
}

CancelToken::Registration::Registration(Registration&& other) noexcept
    : m_state(std::move(other.m_state)), m_id(std::exchange(other.m_id, 0)) {}

CancelToken::Registration& CancelToken::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    // Withdraws the callback held so far before taking over the other.
    reset();
    m_state = std::move(other.m_state);
    m_id = std::exchange(other.m_id, 0);
  }
  return *this;
}

CancelToken::Registration::~Registration() { reset(); }

void CancelToken::Registration::reset() {
  if (!m_state) return;
  std::lock_guard lock(m_state->mutex);
  m_state->callbacks.erase(m_id);
  m_state.reset();
}

}  // namespace quorvil::core
