// A meeting's to-dos grouped by the file they work on, as the opened meeting shows them and as
// the chat agent names them: one group per file (the attached files first, then the files
// to-dos name that are not attached), the new-file group "NEW" and the unfiled group
// "GENERAL". Also the binding of a to-do to a file, the key of a bound group's file list and
// the order of a list by ids. Pure functions over the list and the attached paths; groups are
// rebuilt from the list every time and never stored.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "todos/todo_item.h"

namespace quorvil::todos {

enum class TodoGroupKind { File, NewFile, Unfiled };

struct TodoGroup {
  std::string token;                  // "F1", "F2", ..., "NEW", "GENERAL"
  std::vector<std::size_t> members;   // positions in the list, ascending
  TodoGroupKind kind = TodoGroupKind::Unfiled;
  std::string path;                   // a file group's path as first met; empty otherwise
  bool attached = false;              // a file group made from an attached file

  friend bool operator==(const TodoGroup&, const TodoGroup&) = default;
};

// (token, signature): the group's key, "::", then its members' ids joined by ",".
using TodoGroupSignature = std::pair<std::string, std::string>;

// Every path with backslashes turned into "/", joined with "|" in list order.
std::string target_files_key(const std::vector<std::string>& paths);

// Bound to the one file: attribution file, target files [path], no new file; a group key it
// had becomes its spent hint. Status, id and the rest stay.
void bind_todo_to_file(IpcTodoItem& todo, const std::string& path);

// The listed to-dos first in the order of the ids (the last occurrence of a repeated id
// counts), the others after them in their former order; unknown ids are ignored.
void order_todos_by_ids(std::vector<IpcTodoItem>& todos, const std::vector<std::string>& ids);

// The key that tells which file group a reference belongs to: the reference resolved among
// the attached files with its separators normalised, or "unresolved:" and the reference when
// a bare name is ambiguous.
std::string file_group_key(std::string_view path, const std::vector<std::string>& attached);

std::vector<TodoGroup> build_todo_groups(const std::vector<std::string>& attached, const std::vector<IpcTodoItem>& todos);

// The grouped list as the agent reads it: a header per group and a line per member.
std::string render_todo_list_view(const std::vector<IpcTodoItem>& todos, const std::vector<std::string>& attached);

std::vector<TodoGroupSignature> todo_group_signatures(const std::vector<std::string>& attached,
                                                      const std::vector<IpcTodoItem>& todos);
bool group_signatures_differ(const std::vector<TodoGroupSignature>& a, const std::vector<TodoGroupSignature>& b);

bool todo_in_group(const IpcTodoItem& todo, const TodoGroup& group, const std::vector<std::string>& attached);
// Sets the to-do's filing fields so that it belongs to the group.
void place_todo_in_group(IpcTodoItem& todo, const TodoGroup& group);

}  // namespace quorvil::todos
