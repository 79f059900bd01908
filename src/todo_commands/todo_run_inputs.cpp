/*
 * Gathers a run's inputs by reading the stores one after another on the calling thread, and gives
 * each storage error the session manager's wording. The first failure ends the gathering, so a
 * caller gets either all the inputs or none.
 */
#include "todo_commands/todo_run_inputs.h"

#include "sessions/session_manager_error.h"
#include "storage/session_record.h"
#include "todos/todo_store.h"

namespace quorvil::todo_commands {
namespace {

core::Error storage_failure(storage::SessionStorageError error) {
  return sessions::SessionManagerError::storage_error(std::move(error)).to_error();
}

}  // namespace

core::Result<std::vector<todos::IpcTodoItem>> load_session_todo_list(const storage::StorageRoot& root,
                                                                     std::string_view session_id) {
  auto items = todos::read_session_todos(root, session_id);
  if (!items) return std::unexpected(storage_failure(items.error()));
  return std::move(*items);
}

core::Result<TodoRunInputs> load_todo_execution_inputs(const storage::StorageRoot& root, std::string_view session_id) {
  TodoRunInputs inputs;
  inputs.todos = QV_TRY(load_session_todo_list(root, session_id));
  // Read only for its context files; a failure here still refuses the run's inputs as a whole.
  auto record = storage::load_session_metadata(root, session_id);
  if (!record) return std::unexpected(storage_failure(record.error()));
  inputs.context_files = record->context_files;
  auto summary = storage::read_session_summary(root, session_id);
  if (!summary) return std::unexpected(storage_failure(summary.error()));
  // The outer result tells whether the read worked, the inner optional whether there is a summary,
  // so its absence is no error.
  inputs.summary = std::move(*summary);
  return inputs;
}

}  // namespace quorvil::todo_commands
