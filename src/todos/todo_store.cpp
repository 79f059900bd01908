/*
 * Reads and writes a meeting's to-do list, turning JSON and file failures into storage errors.
 * Neither function takes a lock, so a caller that reads, changes and saves the list must hold the
 * to-do command lock across all three steps.
 */
#include "todos/todo_store.h"

#include <filesystem>

#include "storage/file_replace.h"
#include "storage/session_record.h"
#include "todos/meeting_markdown.h"

namespace quorvil::todos {

using storage::SessionStorageError;

storage::StorageResult<std::vector<IpcTodoItem>> read_session_todos(const storage::StorageRoot& root,
                                                                     std::string_view session_id) {
  // Checked before the id becomes part of a path.
  if (!storage::is_plain_path_component(session_id)) {
    return std::unexpected(SessionStorageError::invalid_path(std::string(storage::kInvalidSessionId)));
  }
  auto text = storage::read_utf8_file(storage::todos_json_path(root, session_id));
  if (!text) {
    // Only a file that is not there means an empty list; other read errors are passed on, so an
    // unreadable list is not mistaken for an empty one.
    if (text.error().is_not_found()) return std::vector<IpcTodoItem>{};
    return std::unexpected(text.error());
  }
  auto items = parse_todo_list(*text);
  if (!items) return std::unexpected(SessionStorageError::json(items.error().message));
  return std::move(*items);
}

storage::StorageStatus save_todos(const storage::StorageRoot& root, std::string_view session_id,
                                   const std::vector<IpcTodoItem>& items) {
  if (!storage::is_plain_path_component(session_id)) {
    return std::unexpected(SessionStorageError::invalid_path(std::string(storage::kInvalidSessionId)));
  }
  // Serialising comes before any disk access, so a list that cannot be serialised leaves the
  // stored file untouched.
  auto text = serialize_todo_list_pretty(items);
  if (!text) return std::unexpected(text.error());
  auto scoped = storage::scoped_storage_root(root);
  if (!scoped) return std::unexpected(scoped.error());
  auto data = *scoped / session_id / "data";
  std::error_code ec;
  // An existing folder is not an error here.
  std::filesystem::create_directories(data, ec);
  if (ec) return std::unexpected(SessionStorageError::io(ec));
  if (auto written = storage::write_file_atomic(data / "todos.json", *text); !written) {
    return written;
  }
  return todos::write_todos_markdown(root, session_id, items);
}

}  // namespace quorvil::todos
