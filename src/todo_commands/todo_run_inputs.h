// What an agent run of a meeting's to-dos reads before it starts: the to-do list, the context
// files of session.json and the summary. Reads files and takes no lock: call these from the
// blocking pool.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "storage/storage_root.h"
#include "todos/todo_item.h"

namespace quorvil::todo_commands {

struct TodoRunInputs {
  std::vector<todos::IpcTodoItem> todos;
  std::vector<std::string> context_files;
  std::optional<std::string> summary;  // none without a summary.md
};

// The meeting's to-dos; the error is the session manager's display text ("Storage error: ...").
core::Result<std::vector<todos::IpcTodoItem>> load_session_todo_list(const storage::StorageRoot& root,
                                                                     std::string_view session_id);
// The to-dos, then session.json's context files, then summary.md; the first failure's text.
core::Result<TodoRunInputs> load_todo_execution_inputs(const storage::StorageRoot& root, std::string_view session_id);

}  // namespace quorvil::todo_commands
