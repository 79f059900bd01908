/*
 * Hands a limited number of permits to awaiting tasks, first come, first served. A free permit is
 * taken at once; otherwise acquire queues a waiter, and give_back passes a returned permit
 * straight to the oldest one, leaving the free count untouched. Closing wakes the whole queue
 * ungranted. One mutex covers the count, the closed flag, the queue and every waiter's granted
 * flag, and latches are set only after it is released.
 */
#include "visual_commands/admission_gate.h"

#include <algorithm>
#include <utility>

namespace quorvil::visual_commands {

AdmissionGate::Permit& AdmissionGate::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    release();
    m_gate = std::move(other.m_gate);
  }
  return *this;
}

void AdmissionGate::Permit::release() {
  if (auto gate = std::exchange(m_gate, nullptr)) gate->give_back();
}

core::Task<std::optional<AdmissionGate::Permit>> AdmissionGate::acquire() {
  // Keeps the gate alive across the wait: it outlives the guard below, which holds only a raw
  // pointer.
  auto self = shared_from_this();
  auto waiter = std::make_shared<Waiter>();
  {
    std::lock_guard lock(m_mutex);
    if (m_closed) co_return std::nullopt;
    if (m_available > 0) {
      --m_available;
      co_return Permit(self);
    }
    m_waiters.push_back(waiter);
  }
  // An abort ends the wait with an exception: the guard then leaves the queue.
  struct Leave {
    AdmissionGate* gate;
    std::shared_ptr<Waiter> waiter;
    bool done = false;
    ~Leave() {
      if (!done) gate->abandon(waiter);
    }
  } leave{this, waiter};
  co_await waiter->wake->wait();
  leave.done = true;
  std::lock_guard lock(m_mutex);
  if (!waiter->granted) co_return std::nullopt;
  co_return Permit(self);
}

void AdmissionGate::abandon(const std::shared_ptr<Waiter>& waiter) {
  bool hand_on = false;
  {
    std::lock_guard lock(m_mutex);
    auto found = std::ranges::find(m_waiters, waiter);
    if (found != m_waiters.end()) {
      m_waiters.erase(found);
    } else {
      // No longer queued means give_back or close already took this waiter out; only a granted one
      // has a permit to pass on, and that must wait until the lock is dropped, since give_back
      // takes it again.
      hand_on = waiter->granted;
    }
  }
  if (hand_on) give_back();
}

void AdmissionGate::give_back() {
  std::shared_ptr<Waiter> next;
  {
    std::lock_guard lock(m_mutex);
    if (m_waiters.empty() || m_closed) {
      ++m_available;
      return;
    }
    next = std::move(m_waiters.front());
    m_waiters.pop_front();
    next->granted = true;
  }
  next->wake->set();
}

void AdmissionGate::close() {
  std::deque<std::shared_ptr<Waiter>> refused;
  {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    refused = std::exchange(m_waiters, {});
  }
  for (const auto& waiter : refused) waiter->wake->set();
}

bool AdmissionGate::closed() const {
  std::lock_guard lock(m_mutex);
  return m_closed;
}

std::size_t AdmissionGate::available() const {
  std::lock_guard lock(m_mutex);
  return m_available;
}

std::size_t AdmissionGate::waiting() const {
  std::lock_guard lock(m_mutex);
  return m_waiters.size();
}

}  // namespace quorvil::visual_commands
