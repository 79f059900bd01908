// Merging to-dos into a meeting's list without losing any: a to-do whose description matches
// one of the list (compared normalised) leaves that one as it is, with its id and results,
// and only fills what it lacks; any other is appended. Nothing is removed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "todos/todo_item.h"

namespace quorvil::todos {

// Trimmed, every run of white space one space, Unicode lower case.
std::string normalized_todo_description(std::string_view description);

// The artifact's to-dos, in their order, merged into the list.
void merge_stored_todos(std::vector<IpcTodoItem>& list, const std::vector<IpcTodoItem>& artifact_todos);

// One generated to-do merged into the list. Appended under an id the list already holds, it
// takes the next free "task-" number instead, so that no two to-dos share an id.
void merge_generated_todo(std::vector<IpcTodoItem>& list, IpcTodoItem generated);

}  // namespace quorvil::todos
