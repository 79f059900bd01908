// The operations of one to-do operation block applied to a copy of a meeting's list, in
// order, against the groups the agent was shown: all of them, or the first one's refusal.
// Pure: the stores are `apply_todo_ops`'s.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/error.h"
#include "todos/todo_groups.h"
#include "todos/todo_item.h"
#include "todos/todo_ops.h"

namespace quorvil::todo_commands {

struct AppliedTodoOps {
  std::vector<todos::IpcTodoItem> list;
  std::set<std::string> changed_ids;        // removed, edited or named by a removal
  std::vector<std::string> status_edit_ids;  // the ids of edits that set a status
};

// The next number for "t{}" ids: one past the list's highest id number (1 without one), or
// the artifact's `nextTodoId` when that is larger.
std::uint64_t next_todo_id_number(const std::vector<todos::IpcTodoItem>& list, const core::Json& next_todo_id);

// `next_id` is advanced past every id given out. The refusal's message is the agent's.
core::Result<AppliedTodoOps> apply_ops_to_list(std::vector<todos::IpcTodoItem> base,
                                               const std::vector<todos::TodoOp>& ops,
                                               const std::vector<todos::TodoGroup>& groups,
                                               const std::vector<std::string>& attached, std::uint64_t& next_id);

}  // namespace quorvil::todo_commands
