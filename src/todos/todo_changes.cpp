/*
 * Edits to-dos in memory only: one function writes the given fields into a to-do, the other copies
 * run state between lists by id.
 */
#include "todos/todo_changes.h"

namespace quorvil::todos {

void apply_todo_updates(IpcTodoItem& todo, const TodoFieldChanges& changes) {
  if (changes.description) todo.description = *changes.description;
  if (changes.priority) todo.priority = *changes.priority;
  if (changes.task_type) todo.task_type = *changes.task_type;
  if (changes.target_files) {
    todo.target_files = *changes.target_files;
    // Runs after the assignment, so a given file list does not survive on such a to-do.
    if (todo.creates_new_file) todo.target_files.reset();
  }
  if (changes.response) todo.response = *changes.response;
}

std::vector<IpcTodoItem> overlay_execution_state(std::vector<IpcTodoItem> list, const std::vector<IpcTodoItem>& stored,
                                                 const std::vector<std::string>& ids) {
  // Marks stored to-dos already matched, so with two stored under id "a", the first "a" in the
  // list takes the first and the second takes the second.
  std::vector<bool> used(stored.size(), false);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string& id = i < ids.size() ? ids[i] : list[i].id;
    for (std::size_t j = 0; j < stored.size(); ++j) {
      if (used[j] || stored[j].id != id) continue;
      used[j] = true;
      list[i].status = stored[j].status;
      list[i].error = stored[j].error;
      list[i].response = stored[j].response;
      list[i].completed_at = stored[j].completed_at;
      break;
    }
  }
  return list;
}

}  // namespace quorvil::todos
