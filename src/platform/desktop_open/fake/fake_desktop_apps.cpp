/*
 * Keeps handlers, opened links and unanswered callbacks under one mutex, and runs the callbacks
 * only after releasing it, so that a callback may call this object again without a deadlock.
 */
#include "platform/desktop_open/fake/fake_desktop_apps.h"

namespace quorvil::platform {

void FakeDesktopApps::set_handler(const std::string& scheme, SchemeHandler handler) {
  std::lock_guard lock(m_mutex);
  m_handlers[scheme] = std::move(handler);
}

void FakeDesktopApps::set_answer(std::optional<core::Status> answer) {
  std::lock_guard lock(m_mutex);
  m_answer = std::move(answer);
}

// The swap empties m_pending under the lock; an open left unanswered during the loop below joins
// the new list and waits for the next call.
void FakeDesktopApps::answer_pending(std::optional<core::Status> answer) {
  std::vector<std::function<void(core::Status)>> pending;
  {
    std::lock_guard lock(m_mutex);
    pending.swap(m_pending);
  }
  if (!answer) return;
  for (auto& done : pending) done(*answer);
}

std::vector<FakeDesktopApps::Opened> FakeDesktopApps::opened() const {
  std::lock_guard lock(m_mutex);
  return m_opened;
}

std::optional<SchemeHandler> FakeDesktopApps::default_for_scheme(std::string_view scheme) {
  std::lock_guard lock(m_mutex);
  auto it = m_handlers.find(scheme);
  if (it == m_handlers.end()) return std::nullopt;
  return it->second;
}

core::Status FakeDesktopApps::open_url(std::string_view entry_id, std::string_view url,
                                       std::function<void(core::Status)> done) {
  std::optional<core::Status> answer;
  {
    std::lock_guard lock(m_mutex);
    m_opened.push_back({std::string(entry_id), std::string(url)});
    if (!m_answer) {
      m_pending.push_back(std::move(done));
      return core::ok();
    }
    answer = m_answer;
  }
  // Runs on the caller's thread before open_url returns. A failure set as the answer reaches only
  // the callback; the return value stays ok.
  done(*answer);
  return core::ok();
}

}  // namespace quorvil::platform
