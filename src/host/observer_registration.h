// The one observer a capture check registers with the delivery path, shared by the check and
// the delivering threads: set, replaced or removed (null) under its own lock.
#pragma once

#include <memory>
#include <mutex>

namespace quorvil::host {

template <class Slot>
class ObserverRegistration {
 public:
  void set(std::shared_ptr<Slot> slot) {
    std::lock_guard lock(m_mutex);
    m_slot = std::move(slot);
  }
  std::shared_ptr<Slot> get() {
    std::lock_guard lock(m_mutex);
    return m_slot;
  }

 private:
  std::mutex m_mutex;
  std::shared_ptr<Slot> m_slot;
};

}  // namespace quorvil::host
