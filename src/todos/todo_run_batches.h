// How an agent run splits its queued to-dos into units of work: to-dos that resolve to one and
// the same attached file go to the agent together (one batch, that file its target), every
// other to-do runs alone. Also which to-dos a run takes when none were picked. Pure functions
// over the queued ids, the meeting's to-dos and its attached files.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "todos/todo_item.h"

namespace quorvil::todos {

struct TodoBatch {
  std::vector<std::string> todo_ids;       // in run order, at least one
  std::optional<std::string> target_file;  // only for a batch made from a group

  friend bool operator==(const TodoBatch&, const TodoBatch&) = default;
};

// Groups of two or more to-dos sharing their one target (in first-seen order of the files),
// then one batch per other id: first the ids not grouped (unknown ids, no or several
// targets) in run order, then the ids of one-member groups. The first target that cannot be
// resolved fails the whole grouping with its text.
core::Result<std::vector<TodoBatch>> group_todos(const std::vector<std::string>& queued_ids,
                                                 const std::vector<IpcTodoItem>& todos,
                                                 const std::vector<std::string>& context_files);

// Pending or failed, not waiting for a file, and with a new file to make or a target file.
bool is_runnable_todo(const IpcTodoItem& todo);

// The ids of the runnable to-dos, in list order.
std::vector<std::string> collect_runnable_todo_ids(const std::vector<IpcTodoItem>& todos);

}  // namespace quorvil::todos
