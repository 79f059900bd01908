// A meeting's to-do list on disk: "data/todos.json" (the list) with "todos.md" regenerated
// beside the data folder after every save.
#pragma once

#include <string_view>
#include <vector>

#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "todos/todo_item.h"

namespace quorvil::todos {

// The list in file order; a missing file is an empty list. Io when the file cannot be read
// as UTF-8 text, Json when it is not a to-do list; InvalidPath for an id that is not a plain
// path component.
storage::StorageResult<std::vector<IpcTodoItem>> read_session_todos(const storage::StorageRoot& root,
                                                                     std::string_view session_id);

// Replaces "data/todos.json" (atomic replacement, creating the data folder), then regenerates
// "todos.md"; a failure of the latter is returned although the list is already replaced.
storage::StorageStatus save_todos(const storage::StorageRoot& root, std::string_view session_id,
                                   const std::vector<IpcTodoItem>& items);

}  // namespace quorvil::todos
