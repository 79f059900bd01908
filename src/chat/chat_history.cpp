/*
 * Loads, replaces and extends one session's message list on disk. Load, write and append each
 * reject a session id that is not a plain path component before a path is built from it. The two
 * writers then hold that session's lock while write_locked turns the full list into text and
 * replaces the file. Loading takes no lock, so append can call it while holding one.
 */
#include "chat/chat_history.h"

#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/json_read.h"
#include "core/json_strict.h"
#include "core/json_write.h"
#include "storage/file_replace.h"
#include "storage/session_record.h"

namespace quorvil::chat {

using storage::SessionStorageError;

namespace {

// One lock per meeting id for the whole life of the process, so that an append's read and its
// replacement of the file are one step for every other writer of that history.
std::mutex& history_lock(std::string_view session_id) {
  // This mutex guards only the map and is released on return, before the caller locks the
  // session's own mutex, so a slow write for one session does not hold up another.
  static std::mutex registry_mutex;
  static std::map<std::string, std::unique_ptr<std::mutex>, std::less<>> locks;
  std::lock_guard guard(registry_mutex);
  auto it = locks.find(session_id);
  // Entries are not erased and each mutex sits behind its own pointer, so the returned reference
  // stays valid while the map grows.
  if (it == locks.end()) it = locks.emplace(std::string(session_id), std::make_unique<std::mutex>()).first;
  return *it->second;
}

// The caller must already hold this session's lock.
storage::StorageStatus write_locked(const storage::StorageRoot& root, std::string_view session_id,
                                    const std::vector<ChatMessage>& messages) {
  auto scoped = storage::scoped_storage_root(root);
  if (!scoped) return std::unexpected(scoped.error());
  auto path = *scoped / session_id / "data" / "chat.json";
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(SessionStorageError::io(ec));
  std::string text;
  // The text is complete before the file is touched, so an exception here becomes a Json error and
  // leaves the old history in place.
  try {
    text = core::to_pretty_json(chat_messages_to_json(messages));
  } catch (const std::exception& e) {
    return std::unexpected(SessionStorageError::json(e.what()));
  }
  return storage::write_file_durable_stored(path, text);
}

}  // namespace

core::Json chat_messages_to_json(const std::vector<ChatMessage>& messages) { return core::to_json_value(messages); }

core::Result<std::vector<ChatMessage>> parse_chat_messages(std::string_view text) {
  auto value = QV_TRY(core::parse_json_unique_keys(text));
  return core::read_json<std::vector<ChatMessage>>(value);
}

std::filesystem::path chat_file_path(const storage::StorageRoot& root, std::string_view session_id) {
  return storage::session_dir_path(root, session_id) / "data" / "chat.json";
}

storage::StorageResult<std::vector<ChatMessage>> load_chat_messages(const storage::StorageRoot& root,
                                                                     std::string_view session_id) {
  if (!storage::is_plain_path_component(session_id)) {
    return std::unexpected(SessionStorageError::invalid_path(std::string(storage::kInvalidSessionId)));
  }
  auto path = chat_file_path(root, session_id);
  struct stat status{};
  // A session without a file yet is an ordinary empty history, from which the first append starts.
  if (::stat(path.c_str(), &status) != 0) return std::vector<ChatMessage>{};
  auto text = storage::read_utf8_file(path);
  if (!text) return std::unexpected(text.error());
  auto messages = parse_chat_messages(*text);
  if (!messages) return std::unexpected(SessionStorageError::json(messages.error().message));
  return std::move(*messages);
}

storage::StorageStatus write_chat_messages(const storage::StorageRoot& root, std::string_view session_id,
                                            const std::vector<ChatMessage>& messages) {
  if (!storage::is_plain_path_component(session_id)) {
    return std::unexpected(SessionStorageError::invalid_path(std::string(storage::kInvalidSessionId)));
  }
  std::lock_guard guard(history_lock(session_id));
  return write_locked(root, session_id, messages);
}

storage::StorageStatus append_chat_message(const storage::StorageRoot& root, std::string_view session_id,
                                            const ChatMessage& message) {
  if (!storage::is_plain_path_component(session_id)) {
    return std::unexpected(SessionStorageError::invalid_path(std::string(storage::kInvalidSessionId)));
  }
  // The lock is taken before the load: two appends that both read 3 messages would otherwise each
  // write 4, and one message would be lost.
  std::lock_guard guard(history_lock(session_id));
  auto messages = load_chat_messages(root, session_id);
  if (!messages) return std::unexpected(messages.error());
  messages->push_back(message);
  // This must not go through write_chat_messages, which would lock the same non-recursive mutex a
  // second time.
  return write_locked(root, session_id, *messages);
}

}  // namespace quorvil::chat
