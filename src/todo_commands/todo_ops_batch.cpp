/*
 * Runs one block's operations through a visitor over a working copy of the list, so each operation
 * sees what the earlier ones left: an add can follow a to-do added just before it, and an edit of
 * a removed one is refused. Groups and attached files stay fixed for the whole block, while the
 * list, the changed ids and the id counter are shared by the visitor's overloads. The first
 * refusal ends the block and the half-changed copy is dropped with it. The counter should come
 * from `next_todo_id_number`, or new ids could repeat old ones.
 */
#include "todo_commands/todo_ops_batch.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "core/utc_stamp.h"
#include "todos/todo_list_artifact.h"

namespace quorvil::todo_commands {
namespace {

using todos::IpcTodoItem;
using todos::TodoGroup;
using todos::TodoStatus;
using List = std::vector<IpcTodoItem>;

// Only A to Z change, whatever the locale, so the bytes of a UTF-8 character pass through
// untouched.
std::string ascii_lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return text;
}

// Matching ignores ASCII case, so "PPT" gives the `ppt` variant; a refusal quotes the lowered
// name.
core::Result<todos::TaskType> parse_task_type_name(const std::string& name) {
  const auto lower = ascii_lower(name);
  for (const auto& variant : json_variants(todos::TaskType{}).variants) {
    if (variant.name == lower) return variant.value;
  }
  return core::fail(fmt::format("unknown taskType \"{}\"; use one of: ppt, doc, excel, code, general", lower));
}

core::Result<todos::TodoPriority> parse_priority_name(const std::string& name) {
  const auto lower = ascii_lower(name);
  for (const auto& variant : json_variants(todos::TodoPriority{}).variants) {
    if (variant.name == lower) return variant.value;
  }
  return core::fail(fmt::format("unknown priority \"{}\"; use one of: low, medium, high", lower));
}

// The ids come from the working list, so they include to-dos added earlier in the block and leave
// out those already removed.
core::Error unknown_id(const List& list, const std::string& id) {
  if (list.empty()) return core::Error{fmt::format("unknown id \"{}\"; the list has no to-dos", id), {}};
  std::string ids;
  for (const auto& todo : list) ids += (ids.empty() ? "" : ", ") + todo.id;
  return core::Error{fmt::format("unknown id \"{}\"; the current ids are: {}", id, ids), {}};
}

// The pointer goes into `groups`, which must outlive its use.
core::Result<const TodoGroup*> find_group(const std::vector<TodoGroup>& groups, const std::string& token) {
  for (const auto& group : groups) {
    if (group.token == token) return &group;
  }
  std::string tokens;
  for (const auto& group : groups) tokens += (tokens.empty() ? "" : ", ") + group.token;
  return core::fail(fmt::format("unknown group \"{}\"; the current groups are: {}", token, tokens));
}

// Gives `end()` when no to-do has the id. An insert or erase on the list invalidates the iterator,
// so each operation looks its id up afresh.
List::iterator find_working_todo(List& list, const std::string& id) {
  return std::find_if(list.begin(), list.end(), [&id](const auto& todo) { return todo.id == id; });
}

// Type and priority given by an operation, checked before anything is set.
core::Status set_names(IpcTodoItem& todo, const std::optional<std::string>& task_type,
                       const std::optional<std::string>& priority) {
  if (task_type) todo.task_type = QV_TRY(parse_task_type_name(*task_type));
  if (priority) todo.priority = QV_TRY(parse_priority_name(*priority));
  return core::ok();
}

// Holds references only, so what one operation changes is there for the next. An overload may fail
// after touching `out`; that is harmless only because `apply_ops_to_list` then returns the error
// and not `out`.
struct Applier {
  const std::vector<TodoGroup>& groups;
  const std::vector<std::string>& attached;
  std::uint64_t& next_id;
  AppliedTodoOps& out;

  // With t1 and t2 in the list and `next_id` 3, an add after t1 gives t1, t3, t2, and a second add
  // after t1 gives t1, t4, t3, t2. Without `after` the to-do goes to the end.
  core::Status operator()(const todos::TodoOpAdd& op) {
    const auto* group = QV_TRY(find_group(groups, op.group));
    auto todo = todos::new_todo_item(fmt::format("t{}", next_id), op.description);
    ++next_id;
    QV_TRY(set_names(todo, op.task_type, op.priority));
    todos::place_todo_in_group(todo, *group);
    auto at = out.list.end();
    if (op.after) {
      at = find_working_todo(out.list, *op.after);
      if (at == out.list.end()) return std::unexpected(unknown_id(out.list, *op.after));
      ++at;
    }
    out.list.insert(at, std::move(todo));
    return core::ok();
  }

  // The edit is built on a copy and moved into the list last, so a bad type, priority or group
  // leaves the listed to-do as it was.
  core::Status operator()(const todos::TodoOpEdit& op) {
    out.changed_ids.insert(op.id);
    auto found = find_working_todo(out.list, op.id);
    if (found == out.list.end()) return std::unexpected(unknown_id(out.list, op.id));
    if (found->status == TodoStatus::Executing) {
      return core::fail(fmt::format("\"{}\" is executing right now and cannot be changed", op.id));
    }
    auto todo = *found;
    // Going back to pending wipes the traces of the earlier run: completion time, response and
    // error. Completing by hand stamps the present time and drops the error, but keeps a response.
    if (op.status == "pending") {
      todo.status = TodoStatus::Pending;
      todo.completed_at.reset();
      todo.response.reset();
      todo.error.reset();
    } else if (op.status == "completed") {
      todo.status = TodoStatus::Completed;
      todo.completed_at = core::format_utc_stamp(core::now_utc());
      todo.error.reset();
    } else if (op.status) {
      return core::fail(fmt::format("status can only be set to \"pending\" or \"completed\", not \"{}\"", *op.status));
    }
    // Recorded even when the status given equals the one the to-do had.
    if (op.status) out.status_edit_ids.push_back(op.id);
    if (op.description) todo.description = *op.description;
    QV_TRY(set_names(todo, op.task_type, op.priority));
    if (op.group) todos::place_todo_in_group(todo, *QV_TRY(find_group(groups, *op.group)));
    *found = std::move(todo);
    return core::ok();
  }

  core::Status operator()(const todos::TodoOpRemove& op) {
    out.changed_ids.insert(op.id);
    auto found = find_working_todo(out.list, op.id);
    if (found == out.list.end()) return std::unexpected(unknown_id(out.list, op.id));
    if (found->status == TodoStatus::Executing) {
      return core::fail(fmt::format("\"{}\" is executing right now and cannot be removed", op.id));
    }
    out.list.erase(found);
    return core::ok();
  }

  // Membership is judged on the working list, so to-dos added or moved into the group earlier in
  // the block count too. One executing member refuses the whole clear.
  core::Status operator()(const todos::TodoOpClearGroup& op) {
    const auto* group = QV_TRY(find_group(groups, op.group));
    auto member = [&](const IpcTodoItem& todo) { return todos::todo_in_group(todo, *group, attached); };
    if (std::any_of(out.list.begin(), out.list.end(),
                    [&](const auto& todo) { return member(todo) && todo.status == TodoStatus::Executing; })) {
      return core::fail(fmt::format("group \"{}\" holds a to-do that is executing right now", op.group));
    }
    // The erased ids are not noted here; `apply_ops_to_list` finds them by comparing the list
    // before and after.
    std::erase_if(out.list, member);
    return core::ok();
  }
};

}  // namespace

// Ids t2 and t7 with a stored 5 give 8; with a stored 12 they give 12, so numbers of to-dos
// deleted since are not handed out again. A stored value that is null, negative or not an integer
// is ignored.
std::uint64_t next_todo_id_number(const List& list, const core::Json& next_todo_id) {
  std::uint64_t next = 1;
  for (const auto& todo : list) {
    if (auto number = todos::todo_id_number(todo.id); number && *number + 1 > next) next = *number + 1;
  }
  if (next_todo_id.is_number_unsigned()) next = std::max(next, next_todo_id.get<std::uint64_t>());
  else if (next_todo_id.is_number_integer() && next_todo_id.get<std::int64_t>() >= 0) {
    // A JSON integer set from a signed C++ value is held as signed even when positive, so it needs
    // this second branch.
    next = std::max(next, static_cast<std::uint64_t>(next_todo_id.get<std::int64_t>()));
  }
  return next;
}

core::Result<AppliedTodoOps> apply_ops_to_list(List base, const std::vector<todos::TodoOp>& ops,
                                               const std::vector<TodoGroup>& groups,
                                               const std::vector<std::string>& attached, std::uint64_t& next_id) {
  AppliedTodoOps out;
  std::vector<std::string> base_ids;
  for (const auto& todo : base) base_ids.push_back(todo.id);
  out.list = std::move(base);
  Applier applier{groups, attached, next_id, out};
  for (const auto& op : ops) QV_TRY(std::visit(applier, op));
  // Views into the strings of `out.list`, which must not change while the set is in use.
  std::set<std::string_view> remaining;
  for (const auto& todo : out.list) remaining.insert(todo.id);
  // Catches the to-dos a group clear took out. A to-do both added and cleared within the block was
  // not in the base list, so it is not reported.
  for (const auto& id : base_ids) {
    if (!remaining.contains(id)) out.changed_ids.insert(id);
  }
  return out;
}

}  // namespace quorvil::todo_commands
