/*
 * Splits queued to-dos into batches by resolving each one's target files and collecting those with
 * exactly one target under its normalised path. Ids that cannot be grouped go to a list of
 * singles, which is emitted after the groups. The runnable test is separate and is not applied
 * during grouping, so a caller chooses the ids first.
 */
#include "todos/todo_run_batches.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "todos/attached_file_target.h"

namespace quorvil::todos {

namespace {

// The target keeps the spelling resolved for the group's first to-do; the normalised path serves
// only as the map key.
struct FileGroup {
  std::string target;
  std::vector<std::string> ids;
};

const IpcTodoItem* first_with_id(const std::vector<IpcTodoItem>& todos, const std::string& id) {
  auto found = std::ranges::find(todos, id, &IpcTodoItem::id);
  return found == todos.end() ? nullptr : &*found;
}

}  // namespace

core::Result<std::vector<TodoBatch>> group_todos(const std::vector<std::string>& queued_ids,
                                                 const std::vector<IpcTodoItem>& todos,
                                                 const std::vector<std::string>& context_files) {
  std::unordered_map<std::string, FileGroup> groups;
  // The map has no order of its own, so the keys are also kept here as first seen.
  std::vector<std::string> keys;
  std::vector<std::string> singles;
  for (const auto& id : queued_ids) {
    const IpcTodoItem* todo = first_with_id(todos, id);
    if (!todo) {
      singles.push_back(id);
      continue;
    }
    auto targets = QV_TRY(resolve_todo_target_files(todo->target_files, context_files));
    if (targets.size() != 1) {
      singles.push_back(id);
      continue;
    }
    std::string key = normalize_path_separators(targets.front());
    auto [group, added] = groups.try_emplace(key);
    if (added) {
      group->second.target = targets.front();
      keys.push_back(std::move(key));
    }
    group->second.ids.push_back(id);
  }
  std::vector<TodoBatch> batches;
  for (const auto& key : keys) {
    auto& group = groups.at(key);
    // A group of one joins the end of the singles and loses its target. With a and d on file x, b
    // without a target and c on file y, the queue a, b, c, d gives {a, d}, {b}, {c}.
    if (group.ids.size() == 1) {
      singles.push_back(group.ids.front());
      continue;
    }
    fmt::print("[group_todos] batch: {} todos for file {}\n", group.ids.size(), group.target);
    batches.push_back(TodoBatch{std::move(group.ids), std::move(group.target)});
  }
  std::fflush(stdout);
  for (auto& id : singles) batches.push_back(TodoBatch{{std::move(id)}, std::nullopt});
  return batches;
}

bool is_runnable_todo(const IpcTodoItem& todo) {
  if (todo.status != TodoStatus::Pending && todo.status != TodoStatus::Failed) return false;
  if (todo.attribution == TodoAttribution::NeedsFile) return false;
  // A list of target files that is present but empty counts as no target.
  return todo.creates_new_file || (todo.target_files && !todo.target_files->empty());
}

std::vector<std::string> collect_runnable_todo_ids(const std::vector<IpcTodoItem>& todos) {
  std::vector<std::string> ids;
  for (const auto& todo : todos) {
    if (is_runnable_todo(todo)) ids.push_back(todo.id);
  }
  return ids;
}

}  // namespace quorvil::todos
