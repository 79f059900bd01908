// The to-do operations the chat agent writes into a reply: one fenced block opened by three
// backquotes and "todo_ops" and closed by three backquotes, holding a JSON array of
// operations (or, in a reply without such a block, a bare array that passes a strict shape
// test). Taking the block out of the reply and reading its operations. The reply is the
// model's text and untrusted: every scan is linear and the reader strict, its nesting bounded.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"

namespace quorvil::todos {

struct TodoOpsExtraction {
  std::string ops_text;      // the operations' JSON text, trimmed
  std::string visible_text;  // the reply without the block, as the user reads it
};

// Group values are tokens of the grouped view ("F1", "NEW", "GENERAL"); names of task types
// and priorities are checked when applied.
struct TodoOpAdd {
  std::string description;
  std::string group;
  std::optional<std::string> task_type;
  std::optional<std::string> priority;
  std::optional<std::string> after;  // the id to insert after; none: at the end
};
struct TodoOpEdit {
  std::string id;
  std::optional<std::string> description;
  std::optional<std::string> group;
  std::optional<std::string> task_type;
  std::optional<std::string> priority;
  std::optional<std::string> status;
};
struct TodoOpRemove {
  std::string id;
};
struct TodoOpClearGroup {
  std::string group;
};
using TodoOp = std::variant<TodoOpAdd, TodoOpEdit, TodoOpRemove, TodoOpClearGroup>;

// The first fenced block (or the bare array fallback); none without one, and none for an
// opening fence that is never closed.
std::optional<TodoOpsExtraction> extract_todo_ops(std::string_view reply);
bool reply_has_todo_ops(const std::optional<std::string>& reply);

// The operations in order, or the reader's description of the first problem.
core::Result<std::vector<TodoOp>> parse_todo_ops(std::string_view text);

// A non-empty JSON array of objects, each with a known "op" and only that op's keys.
bool is_strict_todo_ops_array(std::string_view candidate);

}  // namespace quorvil::todos
