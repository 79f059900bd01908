// Which meeting a recording goes into: the prepared one, or a new one.
#include "sessions/session_content.h"
#include "sessions/session_creation.h"
#include "sessions/session_manager.h"
#include "sessions/session_updates.h"
#include "storage/account_switch_lock.h"
#include "storage/session_record.h"

namespace quorvil::sessions {

core::Task<std::optional<std::string>> SessionManager::find_reusable_session() {
  if (co_await current_session_state() != storage::SessionState::Idle) co_return std::nullopt;
  auto id = co_await current_session_id();
  if (!id) co_return std::nullopt;
  const bool has_content = co_await blocking([this, &id] { return session_has_content(m_store, *id); });
  if (has_content) co_return std::nullopt;
  co_return id;
}

core::Task<ManagerResult<Session>> SessionManager::begin_session_recording(std::optional<std::string> name,
                                                                           bool provisional) {
  // A provisional flag only ever describes a given name.
  if (!name) provisional = false;
  auto account_guard = co_await storage::acquire_account_switch_read_guard();
  auto reusable = co_await find_reusable_session();

  if (reusable) {
    auto changed = co_await change_run_state(RunStateChange::Resume);
    QV_CO_TRY(std::move(changed));
    if (name) {
      auto naming = co_await m_naming_lock.lock();
      auto renamed = co_await blocking(
          [this, &reusable, &name, provisional] { return rename_session_metadata(m_store, *reusable, *name, provisional); });
      if (!renamed) co_return std::unexpected(SessionManagerError::storage_error(renamed.error()));
    }
    co_await load_active_context_files(*reusable);
    co_await clear_active_meeting_caches();
    auto record =
        co_await blocking([this, &reusable] { return update_session_state(m_store, *reusable, storage::SessionState::Recording); });
    if (!record) co_return std::unexpected(SessionManagerError::storage_error(record.error()));
    co_return session_from_metadata(*record);
  }

  std::string meeting_name = name ? std::move(*name) : default_session_name(core::now_utc());
  storage::SessionState before = storage::SessionState::Idle;
  {
    // A running or paused recording keeps its meeting: replacing the active meeting here
    // would leave its capture without an owner.
    auto guard = co_await m_run_state.lock.write();
    const storage::SessionState from = m_run_state.value;
    if (from == storage::SessionState::Recording || from == storage::SessionState::Paused) {
      co_return std::unexpected(SessionManagerError::state_error(InvalidTransition{from, storage::SessionState::Recording}));
    }
    before = from;
    m_run_state.value = storage::SessionState::Recording;
  }
  auto created = co_await blocking(
      [this, &meeting_name, provisional] { return create_session_storage(m_store, meeting_name, provisional); });
  if (!created) {
    // No meeting was made: a run state left at Recording would refuse every later start.
    auto guard = co_await m_run_state.lock.write();
    if (m_run_state.value == storage::SessionState::Recording) m_run_state.value = before;
    co_return std::unexpected(SessionManagerError::storage_error(created.error()));
  }
  {
    auto guard = co_await m_current_id.lock.write();
    m_current_id.value = created->id;
  }
  co_await load_active_context_files(created->id);
  co_await clear_active_meeting_caches();
  co_return session_from_metadata(*created);
}

core::Task<ManagerResult<Session>> SessionManager::return_to_prepared_meeting(std::string session_id) {
  {
    auto guard = co_await m_run_state.lock.write();
    if (m_run_state.value != storage::SessionState::Recording) {
      co_return std::unexpected(SessionManagerError::state_error(InvalidTransition{m_run_state.value, storage::SessionState::Idle}));
    }
    m_run_state.value = storage::SessionState::Idle;
  }
  auto record =
      co_await blocking([this, &session_id] { return update_session_state(m_store, session_id, storage::SessionState::Idle); });
  if (!record) co_return std::unexpected(SessionManagerError::storage_error(record.error()));
  co_return session_from_metadata(*record);
}

}  // namespace quorvil::sessions
