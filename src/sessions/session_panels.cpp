// The session manager's reads and changes behind the commands of the open meeting: its
// transcript, its context files and its to-do list.
#include <algorithm>

#include "chat/context_files_store.h"
#include "sessions/session_manager.h"
#include "todos/todo_store.h"

namespace quorvil::sessions {

core::Task<std::vector<storage::TranscriptLine>> SessionManager::current_transcript_lines(
    std::optional<std::string> session_id) {
  // Kept while the transcript is read, so the lines returned belong to the meeting that was just
  // compared. Without a session_id the current meeting is meant, whichever it is.
  auto id_guard = co_await m_current_id.lock.read();
  if (!m_current_id.value || (session_id && *session_id != *m_current_id.value)) co_return std::vector<storage::TranscriptLine>{};
  auto guard = co_await m_transcript.lock.read();
  co_return m_transcript.value;
}

// Applies `change` to the held list, stores the result for the current meeting, and then replaces
// the list. The write lock covers all of it, so two changes at once can't both start from the same
// list and lose one of them.
core::Task<storage::StorageResult<std::vector<std::string>>> SessionManager::change_context_files(
    std::function<std::vector<std::string>(const std::vector<std::string>&)> change) {
  auto guard = co_await m_context_files.lock.write();
  // The id is copied out and its lock released, so the storage work below doesn't hold up a change
  // of meeting.
  std::optional<std::string> id;
  {
    auto id_guard = co_await m_current_id.lock.read();
    id = m_current_id.value;
  }
  auto changed = change(m_context_files.value);
  // With no current meeting the change lives in memory alone.
  if (id) {
    auto store = [this, &id, &changed] { return chat::update_session_context_files(m_store, *id, changed); };
    auto stored = co_await blocking(std::move(store));
    QV_CO_TRY(std::move(stored));
  }
  // Reached after the store has succeeded; a failed one leaves the held list unchanged.
  m_context_files.value = changed;
  co_return changed;
}

core::Task<storage::StorageResult<std::vector<std::string>>> SessionManager::add_session_context_files(
    std::vector<std::string> paths) {
  co_return co_await change_context_files([&paths](const std::vector<std::string>& files) {
    auto out = files;
    for (const auto& path : paths) {
      // Searching `out` instead of `files` also catches repeats within `paths`: files [a] with
      // paths [b, a, b] gives [a, b].
      if (std::find(out.begin(), out.end(), path) == out.end()) out.push_back(path);
    }
    return out;
  });
}

core::Task<storage::StorageResult<std::vector<std::string>>> SessionManager::remove_session_context_file(std::string path) {
  co_return co_await change_context_files([&path](const std::vector<std::string>& files) {
    std::vector<std::string> out;
    // Removes each entry equal to the path; an unknown path gives the same list back, which is
    // stored again.
    std::copy_if(files.begin(), files.end(), std::back_inserter(out), [&path](const auto& f) { return f != path; });
    return out;
  });
}

// Changes the list just when the given meeting is still the current one, and answers nullopt
// otherwise without calling `change`. Unlike change_context_files, memory is updated first and the
// store runs after the locks are released; its result does not affect the answer.
core::Task<std::optional<std::vector<std::string>>> SessionManager::change_meeting_context_files(
    std::string session_id, std::function<std::vector<std::string>(const std::vector<std::string>&)> change) {
  std::vector<std::string> changed;
  {
    auto guard = co_await m_context_files.lock.write();
    {
      auto id_guard = co_await m_current_id.lock.read();
      if (m_current_id.value != session_id) co_return std::nullopt;
    }
    changed = change(m_context_files.value);
    m_context_files.value = changed;
  }
  auto store = [this, &session_id, &changed] { return chat::update_session_context_files(m_store, session_id, changed); };
  (void)co_await blocking(std::move(store));
  co_return changed;
}

core::Task<storage::StorageStatus> SessionManager::update_session_todos(std::string session_id,
                                                              std::vector<todos::IpcTodoItem> items) {
  // The files lock is taken here and held across the inner call. Code that already holds it must
  // call update_session_todos_locked directly, or it would wait for itself.
  auto files = co_await m_session_files_lock.lock();
  co_return co_await update_session_todos_locked(std::move(session_id), std::move(items));
}

core::Task<storage::StorageStatus> SessionManager::update_session_todos_locked(std::string session_id,
                                                                            std::vector<todos::IpcTodoItem> items) {
  auto save = [this, &session_id, &items] { return todos::save_todos(m_store, session_id, items); };
  auto saved = co_await blocking(std::move(save));
  // Files come first: a failed save returns before the held to-dos are touched.
  if (!saved) co_return saved;
  // Saving for a meeting that isn't open changes its files alone; the held list belongs to the
  // current one.
  if (!co_await is_current_session(session_id)) co_return saved;
  auto guard = co_await m_todos.lock.write();
  // `items` is the complete list, so an empty one clears the to-dos.
  m_todos.value.clear();
  for (const auto& item : items) m_todos.value.push_back(todos::todo_item_to_json(item));
  co_return saved;
}

}  // namespace quorvil::sessions
