// Writing the results of a finished recording into the meeting: the committed transcript,
// the final to-dos with the ready state, and a suggested title.
#include <mutex>

#include "sessions/session_manager.h"
#include "sessions/session_titles.h"
#include "sessions/session_updates.h"
#include "sessions/speaker_state_commit.h"
#include "storage/account_switch_lock.h"
#include "storage/session_record.h"
#include "storage/transcript_store.h"
#include "todos/todo_store.h"

namespace quorvil::sessions {

// Stores the lines and then loads the speaker state again, so the returned lines are the ones
// storage now gives. The flag beside them tells whether the meeting was the current one.
core::Task<ManagerResult<CommittedTranscript>> SessionManager::commit_transcript_speaker_state(
    std::string session_id, std::vector<storage::TranscriptLine> lines) {
  // Kept to the end, so `active` cannot go out of date while the files are written. The transcript
  // lock comes after the id lock, the same order as in commit_batch_attempt; reversing it in one
  // place could deadlock.
  auto id_guard = co_await m_current_id.lock.read();
  const bool active = m_current_id.value && *m_current_id.value == session_id;
  std::optional<core::AsyncRwLock::WriteGuard> transcript_guard;
  if (active) transcript_guard.emplace(co_await m_transcript.lock.write());

  auto committed = co_await blocking([this, &session_id, &lines] {
    return commit_session_speaker_state(m_store, session_id, lines);
  });
  if (!committed) co_return std::unexpected(SessionManagerError::storage_error(committed.error()));
  auto speakers = co_await blocking([this, &session_id] { return speaker_evidence::load_speaker_state(m_store, session_id); });
  if (!speakers) co_return std::unexpected(SessionManagerError::storage_error(speakers.error()));
  // Memory is changed only after both storage steps have succeeded; an error leaves the old lines
  // in place.
  if (active) m_transcript.value = lines;
  co_return CommittedTranscript{std::move(speakers->lines), active};
}

core::Task<ManagerResult<std::optional<Session>>> SessionManager::finalize_session_ready(
    std::string session_id, std::vector<todos::IpcTodoItem> todos, std::optional<storage::BatchAttemptRef> origin) {
  // The four locks are taken in this order before anything is written: session files, to-dos,
  // current id, run state. They stay held until the values in memory match the files, so a reader
  // that takes them does not see one without the other.
  auto files_guard = co_await m_session_files_lock.lock();
  auto todos_guard = co_await m_todos.lock.write();
  auto id_guard = co_await m_current_id.lock.read();
  auto state_guard = co_await m_run_state.lock.write();

  // No record when the attempt is no longer current.
  struct Written {
    // Three results: empty when the attempt is no longer current, an error when storage failed,
    // otherwise the updated record.
    std::optional<storage::StorageResult<storage::SessionMetadata>> record;
  };
  auto written = co_await blocking([this, &session_id, &todos, &origin] {
    Written out;
    std::lock_guard storage(storage::speaker_storage_lock());
    // Checked under the same lock as the writes, so the attempt cannot be replaced in between.
    // Without an origin there is no attempt to compare and the writes go ahead.
    if (origin && !batch_attempt_is_current(*origin, m_store, session_id)) return out;
    // To-dos go before the state: if saving them fails, the meeting is not marked Ready.
    if (auto saved = todos::save_todos(m_store, session_id, todos); !saved) {
      out.record = std::unexpected(saved.error());
      return out;
    }
    out.record = update_session_state(m_store, session_id, storage::SessionState::Ready);
    return out;
  });
  if (!written.record) co_return std::optional<Session>{};
  const auto& record = *written.record;
  if (!record) co_return std::unexpected(SessionManagerError::storage_error(record.error()));

  if (m_current_id.value && *m_current_id.value == session_id) {
    // A current meeting in another state, such as Recording or Paused, keeps its run state in
    // memory; results that arrive late must not end a running recording.
    if (m_run_state.value == storage::SessionState::Processing || m_run_state.value == storage::SessionState::Ready) {
      m_run_state.value = storage::SessionState::Ready;
    }
    // Replaced rather than appended to, so finishing the same meeting twice does not double the
    // list.
    m_todos.value.clear();
    for (const auto& item : todos) m_todos.value.push_back(todos::todo_item_to_json(item));
  }
  co_return std::optional<Session>(session_from_metadata(*record));
}

core::Task<ManagerResult<std::optional<Session>>> SessionManager::apply_suggested_session_name(std::string session_id,
                                                                                              std::string suggested) {
  // The account guard comes before the naming lock, as in rename_session_command; both have to
  // keep this order.
  auto account_guard = co_await storage::acquire_account_switch_read_guard();
  auto cleaned = clean_suggested_session_title(suggested);
  if (!cleaned) co_return std::optional<Session>{};
  // Covers the load, the check and the rename, so that a title the user sets meanwhile is not
  // overwritten on the strength of an older record.
  auto naming = co_await m_naming_lock.lock();
  auto record = co_await blocking([this, &session_id] { return load_session_metadata(m_store, session_id); });
  if (!record) co_return std::unexpected(SessionManagerError::storage_error(record.error()));
  // A name marked provisional may be replaced, and so may an unmarked one that looks like a
  // placeholder. Other names count as chosen and stay, which the caller sees as an empty result.
  const bool replaceable = record->name_is_provisional || is_placeholder_session_name(record->name);
  // An equal name is not written again, so the record stays as it is, including a provisional
  // flag.
  if (!replaceable || record->name == *cleaned) co_return std::optional<Session>{};
  auto renamed = co_await blocking(
      [this, &session_id, &cleaned] { return rename_session_metadata(m_store, session_id, *cleaned, false); });
  if (!renamed) co_return std::unexpected(SessionManagerError::storage_error(renamed.error()));
  co_return std::optional<Session>(session_from_metadata(*renamed));
}

}  // namespace quorvil::sessions
