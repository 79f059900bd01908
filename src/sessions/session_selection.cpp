// The session manager's operations that choose, switch and forget the current meeting.
#include "sessions/session_content.h"
#include "sessions/session_manager.h"
#include "storage/session_folder_removal.h"

namespace quorvil::sessions {

core::Task<std::optional<std::string>> SessionManager::reusable_current_session_id() {
  std::optional<std::string> id;
  {
    auto guard = co_await m_current_id.lock.read();
    id = m_current_id.value;
  }
  if (!id) co_return std::nullopt;
  const auto state = co_await current_session_state();
  if (state != storage::SessionState::Idle) co_return std::nullopt;
  auto check = [this, &id] { return session_has_content(m_store, *id); };
  const bool content = co_await blocking(check);
  if (content) co_return std::nullopt;
  co_return id;
}

core::Task<ManagerResult<void>> SessionManager::detach_current_session() {
  auto guard = co_await m_run_state.lock.write();
  const auto state = m_run_state.value;
  if (state == storage::SessionState::Recording || state == storage::SessionState::Paused) {
    co_return std::unexpected(SessionManagerError::state_error(InvalidTransition{state, storage::SessionState::Idle}));
  }
  if (state == storage::SessionState::Idle) co_return ManagerResult<void>{};
  m_run_state.value = storage::SessionState::Idle;
  guard.unlock();
  {
    auto id_guard = co_await m_current_id.lock.write();
    m_current_id.value.reset();
  }
  co_return ManagerResult<void>{};
}

core::Task<void> SessionManager::make_current_session(std::string session_id) {
  {
    auto guard = co_await m_run_state.lock.write();
    m_run_state.value = storage::SessionState::Idle;
  }
  {
    auto guard = co_await m_current_id.lock.write();
    m_current_id.value = session_id;
  }
  co_await load_active_context_files(session_id);
  co_await clear_active_meeting_caches();
}

core::Task<ManagerResult<void>> SessionManager::delete_session_record(std::string session_id) {
  const bool active = co_await is_current_session(session_id);
  if (active) {
    const auto state = co_await current_session_state();
    if (state == storage::SessionState::Recording || state == storage::SessionState::Paused) {
      co_return std::unexpected(SessionManagerError::state_error(InvalidTransition{state, storage::SessionState::Idle}));
    }
  }
  auto removed = co_await blocking([this, &session_id] { return remove_session_folder(m_store, session_id); });
  if (!removed) co_return std::unexpected(SessionManagerError::storage_error(removed.error()));
  co_await forget_deleted_session(session_id, active);
  co_return ManagerResult<void>{};
}

core::Task<void> SessionManager::forget_deleted_session(std::string session_id, bool was_active) {
  {
    auto guard = co_await m_agent_sessions.lock.write();
    m_agent_sessions.value.erase(session_id);
  }
  if (!was_active) co_return;
  {
    auto guard = co_await m_run_state.lock.write();
    m_run_state.value = storage::SessionState::Idle;
  }
  {
    auto guard = co_await m_current_id.lock.write();
    m_current_id.value.reset();
  }
  co_await clear_active_meeting_copies();
}

}  // namespace quorvil::sessions
