// The session manager's reads and changes behind the open meeting's side panels: its
// transcript and its context files.
#include <algorithm>

#include "chat/context_files_store.h"
#include "sessions/session_manager.h"

namespace quorvil::sessions {

core::Task<std::vector<TranscriptLine>> SessionManager::current_transcript_lines(
    std::optional<std::string> session_id) {
  auto id_guard = co_await m_current_id.lock.read();
  if (!m_current_id.value || (session_id && *session_id != *m_current_id.value)) co_return std::vector<TranscriptLine>{};
  auto guard = co_await m_transcript.lock.read();
  co_return m_transcript.value;
}

core::Task<StorageResult<std::vector<std::string>>> SessionManager::change_context_files(
    std::function<std::vector<std::string>(const std::vector<std::string>&)> change) {
  auto guard = co_await m_context_files.lock.write();
  std::optional<std::string> id;
  {
    auto id_guard = co_await m_current_id.lock.read();
    id = m_current_id.value;
  }
  auto changed = change(m_context_files.value);
  if (id) {
    auto store = [this, &id, &changed] { return chat::update_session_context_files(m_store, *id, changed); };
    auto stored = co_await blocking(std::move(store));
    if (!stored) co_return std::unexpected(stored.error());
  }
  m_context_files.value = changed;
  co_return changed;
}

core::Task<StorageResult<std::vector<std::string>>> SessionManager::add_session_context_files(
    std::vector<std::string> paths) {
  co_return co_await change_context_files([&paths](const std::vector<std::string>& files) {
    auto out = files;
    for (const auto& path : paths) {
      if (std::find(out.begin(), out.end(), path) == out.end()) out.push_back(path);
    }
    return out;
  });
}

core::Task<StorageResult<std::vector<std::string>>> SessionManager::remove_session_context_file(std::string path) {
  co_return co_await change_context_files([&path](const std::vector<std::string>& files) {
    std::vector<std::string> out;
    std::copy_if(files.begin(), files.end(), std::back_inserter(out), [&path](const auto& f) { return f != path; });
    return out;
  });
}

}  // namespace quorvil::sessions
