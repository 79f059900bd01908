#include "todos/todo_changes.h"

#include <string_view>
#include <unordered_map>
#include <utility>

namespace quorvil::todos {

void apply_todo_updates(IpcTodoItem& todo, const TodoFieldChanges& changes) {
  if (changes.description) todo.description = *changes.description;
  if (changes.priority) todo.priority = *changes.priority;
  if (changes.task_type) todo.task_type = *changes.task_type;
  if (changes.target_files) {
    todo.target_files = *changes.target_files;
    if (todo.creates_new_file) todo.target_files.reset();
  }
  if (changes.response) todo.response = *changes.response;
}

std::vector<IpcTodoItem> overlay_execution_state(std::vector<IpcTodoItem> list, const std::vector<IpcTodoItem>& stored,
                                                 const std::vector<std::string>& ids) {
  // The stored to-dos of each id in their order, and how many of them are matched already.
  std::unordered_map<std::string_view, std::pair<std::vector<std::size_t>, std::size_t>> by_id;
  for (std::size_t j = 0; j < stored.size(); ++j) by_id[stored[j].id].first.push_back(j);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string& id = i < ids.size() ? ids[i] : list[i].id;
    const auto found = by_id.find(id);
    if (found == by_id.end()) continue;
    auto& [positions, matched] = found->second;
    if (matched == positions.size()) continue;
    const auto& from = stored[positions[matched++]];
    list[i].status = from.status;
    list[i].error = from.error;
    list[i].response = from.response;
    list[i].completed_at = from.completed_at;
  }
  return list;
}

}  // namespace quorvil::todos
