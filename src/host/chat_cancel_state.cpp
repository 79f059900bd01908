/*
 * Keeps the running chat turns in one map by meeting, guarded by one mutex. A turn registers and
 * holds the returned registration; its entry leaves the map when it is taken, replaced or
 * released.
 */
#include "host/chat_cancel_state.h"

namespace quorvil::host {

ChatRunRegistration ChatCancelState::register_run(std::string session_id, std::string run_id) {
  auto [sender, receiver] = core::one_shot();
  std::optional<Entry> replaced;
  {
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(session_id);
    if (it != m_entries.end()) {
      replaced = std::move(it->second);
      it->second = Entry{run_id, std::move(sender)};
    } else {
      m_entries.emplace(session_id, Entry{run_id, std::move(sender)});
    }
  }
  // The replaced entry's sender is dropped here, outside the lock.
  replaced.reset();
  // The registration keeps a pointer to this state, which must outlive it.
  return ChatRunRegistration(*this, std::move(session_id), std::move(run_id), std::move(receiver));
}

std::optional<ChatCancelState::Entry> ChatCancelState::take(std::string_view session_id) {
  std::lock_guard lock(m_mutex);
  auto it = m_entries.find(session_id);
  if (it == m_entries.end()) return std::nullopt;
  // The sender moves out to the caller, who can use it with the mutex free.
  Entry entry = std::move(it->second);
  m_entries.erase(it);
  return entry;
}

bool ChatCancelState::release(std::string_view session_id, std::string_view run_id) {
  // Declared outside the block so that the removed sender is destroyed after the unlock.
  std::optional<Entry> removed;
  {
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(session_id);
    // When run B has replaced run A, A's late release finds B's id and leaves the entry alone.
    if (it == m_entries.end() || it->second.run_id != run_id) return false;
    removed = std::move(it->second);
    m_entries.erase(it);
  }
  return true;
}

std::optional<std::string> ChatCancelState::running_run(std::string_view session_id) const {
  std::lock_guard lock(m_mutex);
  auto it = m_entries.find(session_id);
  if (it == m_entries.end()) return std::nullopt;
  return it->second.run_id;
}

bool ChatCancelState::any_running() const {
  std::lock_guard lock(m_mutex);
  return !m_entries.empty();
}

}  // namespace quorvil::host
