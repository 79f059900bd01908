// The one handler of a process for something the shell reports, replaced as a whole by the
// application and read from any thread. A report calls a copy taken under the lock, so that
// a handler replaced meanwhile is not destroyed while it runs.
#pragma once

#include <mutex>
#include <utility>

namespace quorvil::shell {

template <class Handler>
class HandlerSlot {
 public:
  void set(Handler handler) {
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
  }
  Handler get() const {
    std::lock_guard lock(m_mutex);
    return m_handler;
  }

 private:
  mutable std::mutex m_mutex;
  Handler m_handler;
};

}  // namespace quorvil::shell
