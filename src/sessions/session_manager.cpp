/*
 * Answers queries about the active meeting and carries out its pause, reset and creation. Each
 * in-memory part has its own async lock; methods copy or replace a value under one lock and
 * release it before file work, which goes through blocking(). Creation has a fixed order: reset
 * the run state, write the storage, publish the new id, then reload the context files and empty
 * the caches.
 */
#include "sessions/session_manager.h"

#include "sessions/session_creation.h"
#include "sessions/session_updates.h"
#include "storage/session_record.h"

namespace quorvil::sessions {

SessionManager::SessionManager(storage::StorageRoot store, core::Runtime& runtime)
    : m_store(std::move(store)), m_runtime(runtime) {}

core::Task<std::optional<std::string>> SessionManager::current_session_id() {
  auto guard = co_await m_current_id.lock.read();
  co_return m_current_id.value;
}

core::Task<bool> SessionManager::is_current_session(std::string session_id) {
  auto guard = co_await m_current_id.lock.read();
  co_return m_current_id.value && *m_current_id.value == session_id;
}

core::Task<storage::SessionState> SessionManager::current_session_state() {
  auto guard = co_await m_run_state.lock.read();
  co_return m_run_state.value;
}

core::Task<ManagerResult<Session>> SessionManager::fetch_session() {
  // The id is copied and its lock released before the disk read, so another meeting may become
  // active meanwhile; the answer still describes the id read here.
  auto id = co_await current_session_id();
  if (!id) co_return std::unexpected(SessionManagerError::no_active_session());
  auto record = co_await blocking([this, &id] { return load_session_metadata(m_store, *id); });
  if (!record) co_return std::unexpected(SessionManagerError::storage_error(record.error()));
  co_return session_from_metadata(*record);
}

core::Task<std::vector<std::string>> SessionManager::current_context_files() {
  auto guard = co_await m_context_files.lock.read();
  co_return m_context_files.value;
}

core::Task<ManagerResult<Session>> SessionManager::pause_session() {
  auto id = co_await current_session_id();
  if (!id) co_return std::unexpected(SessionManagerError::no_active_session());
  // The run state changes first, so a refused pause, such as one from Idle, writes nothing. Paused
  // accepts another pause, so a call repeated after a failed store writes the state again.
  auto changed = co_await change_run_state(RunStateChange::Pause);
  QV_CO_TRY(std::move(changed));
  auto record = co_await blocking([this, &id] { return update_session_state(m_store, *id, storage::SessionState::Paused); });
  if (!record) co_return std::unexpected(SessionManagerError::storage_error(record.error()));
  co_return session_from_metadata(*record);
}

core::Task<ManagerResult<void>> SessionManager::reset_run_state() {
  auto changed = co_await change_run_state(RunStateChange::Reset);
  QV_CO_TRY(std::move(changed));
  co_return ManagerResult<void>{};
}

core::Task<ManagerResult<storage::SessionState>> SessionManager::change_run_state(RunStateChange change) {
  auto guard = co_await m_run_state.lock.write();
  // Check and assignment share one write guard, so of two concurrent changes the second is judged
  // against the first one's result. A refusal leaves the value untouched.
  auto next = apply_run_state_change(m_run_state.value, change);
  if (!next) co_return std::unexpected(SessionManagerError::state_error(next.error()));
  m_run_state.value = *next;
  co_return *next;
}

core::Task<void> SessionManager::load_active_context_files(std::string session_id) {
  auto record = co_await blocking([this, &session_id] { return load_session_metadata(m_store, session_id); });
  // A failed load counts as no files, so the previous meeting's list does not linger.
  std::vector<std::string> files = record ? std::move(record->context_files) : std::vector<std::string>{};
  auto guard = co_await m_context_files.lock.write();
  m_context_files.value = std::move(files);
}

core::Task<void> SessionManager::clear_active_meeting_caches() {
  co_await clear_active_meeting_copies();
  auto guard = co_await m_agent_sessions.lock.write();
  m_agent_sessions.value.clear();
}

core::Task<void> SessionManager::reset_loaded_meeting() {
  {
    auto guard = co_await m_current_id.lock.write();
    m_current_id.value.reset();
  }
  {
    auto guard = co_await m_run_state.lock.write();
    m_run_state.value = storage::SessionState::Idle;
  }
  co_await clear_active_meeting_caches();
  // Context files come before the active id and run state in the lock order, so the guards above
  // must be gone by now; their inner scopes ensure that.
  auto guard = co_await m_context_files.lock.write();
  m_context_files.value.clear();
}

core::Task<void> SessionManager::clear_active_meeting_copies() {
  {
    auto guard = co_await m_todos.lock.write();
    m_todos.value.clear();
  }
  {
    auto guard = co_await m_transcript.lock.write();
    m_transcript.value.clear();
  }
  {
    // Edited files come after the notes in the lock order, so this guard has to end before the
    // notes are locked below.
    auto guard = co_await m_edited_files.lock.write();
    m_edited_files.value.clear();
  }
  {
    auto guard = co_await m_notes.lock.write();
    m_notes.value.clear();
  }
  {
    auto guard = co_await m_summary_text.lock.write();
    m_summary_text.value.reset();
  }
}

core::Task<ManagerResult<Session>> SessionManager::create_session_record(std::optional<std::string> name) {
  std::string meeting_name = name ? std::move(*name) : default_session_name(core::now_utc());
  auto reset = co_await reset_run_state();
  QV_CO_TRY(std::move(reset));

  auto created =
      co_await blocking([this, &meeting_name] { return create_session_storage(m_store, meeting_name, false); });
  if (!created) co_return std::unexpected(SessionManagerError::storage_error(created.error()));
  auto record = co_await blocking([this, &created] { return update_session_state(m_store, created->id, storage::SessionState::Idle); });
  if (!record) co_return std::unexpected(SessionManagerError::storage_error(record.error()));

  {
    // Reached only once both storage steps have succeeded; a failed creation leaves the previous
    // id current, though the run state is already Idle.
    auto guard = co_await m_current_id.lock.write();
    m_current_id.value = record->id;
  }
  co_await load_active_context_files(record->id);
  co_await clear_active_meeting_caches();
  co_return session_from_metadata(*record);
}

}  // namespace quorvil::sessions
