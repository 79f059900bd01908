// The meeting's to-dos in the model's own form again, for the runs that show them to a model
// and for the summary's action items and citations; and the two texts every such step makes
// of a to-do: its assignee's display name and its one-line bullet.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "todos/todo_item.h"
#include "workstream/todo_plan.h"

namespace quorvil::workstream {

// "PPT", "DOC", "Excel", "CODE", "General".
std::string_view task_type_display_name(todos::TaskType type);

// Each to-do as an executable entry of medium priority with bare file names; to-dos waiting
// for a document in the unattached group of their hint; the rest and then `extra` (the
// meeting's human-only items) grouped by `plan_from_entries`.
LlmTodoPlan todos_to_llm_entries(const std::vector<todos::IpcTodoItem>& todos, const std::vector<LlmTodoEntry>& extra);

// The assignee without surrounding space and leading "@", when it is a valid speaker name and
// not a placeholder label ("unknown", "unknown speaker", "speaker_3", "Speaker 3").
std::optional<std::string> assignee_display_name(const LlmTodoEntry& entry);

// The description, " (" notes ")" when there are notes, " @" and the escaped assignee when one
// is given.
std::string todo_bullet_text(const LlmTodoEntry& entry, const std::optional<std::string>& assignee);

}  // namespace quorvil::workstream
