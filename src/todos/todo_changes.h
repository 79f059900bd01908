// Changes of to-dos that need nothing but the to-dos: the user's field edits, and the run
// state of a stored list carried over onto another list of the same to-dos.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "todos/todo_item.h"

namespace quorvil::todos {

// The fields a to-do edit may replace; an absent one stays as it is.
struct TodoFieldChanges {
  std::optional<std::string> description;
  std::optional<TodoPriority> priority;
  std::optional<TaskType> task_type;
  std::optional<std::vector<std::string>> target_files;
  std::optional<std::string> response;
};

// Each given value replaces the to-do's; target files are cleared again on a to-do that
// creates a new file. Status, attribution, group and the rest stay.
void apply_todo_updates(IpcTodoItem& todo, const TodoFieldChanges& changes);

// The list, each to-do taking status, error, response and completedAt from the stored to-do
// it is matched with: the to-do at position i by the id at position i of `ids` (its own id
// past the end of `ids`), with the first stored to-do of that id not matched yet. A to-do
// without a match keeps its own values.
std::vector<IpcTodoItem> overlay_execution_state(std::vector<IpcTodoItem> list, const std::vector<IpcTodoItem>& stored,
                                                 const std::vector<std::string>& ids);

}  // namespace quorvil::todos
