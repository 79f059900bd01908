// The to-do plan as models write it: to-dos grouped by the file they act on, by a document
// still to be found, as new files, or as general tasks for people. Read tolerantly out of
// free model text, flattened, and turned into the meeting's to-do items and its human-only
// action items; and the compact form in which entries go back to a model.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/json_tree.h"
#include "core/record.h"
#include "todos/todo_item.h"

namespace quorvil::workstream {

inline constexpr std::string_view kHumanOnlyCategory = "human_only";

struct LlmTodoEntry {
  std::string description;
  std::string task_type = "general";
  std::vector<std::string> target_files;
  std::string priority = "medium";
  std::optional<std::string> assignee;
  std::string action_category = "executable";
  std::optional<std::string> notes;
  std::optional<std::string> topic;
  std::vector<std::string> utterances;  // utterance tokens, or line ids once resolved

  friend bool operator==(const LlmTodoEntry&, const LlmTodoEntry&) = default;
  // The written form of the human-only items; the model's answer is read by hand.
  static constexpr auto fields() {
    return core::record<LlmTodoEntry>(
        "LlmTodoEntry", core::field("description", &LlmTodoEntry::description),
        core::field("task_type", &LlmTodoEntry::task_type), core::field("target_files", &LlmTodoEntry::target_files),
        core::field("priority", &LlmTodoEntry::priority), core::field("assignee", &LlmTodoEntry::assignee),
        core::field("action_category", &LlmTodoEntry::action_category), core::field("notes", &LlmTodoEntry::notes),
        core::field("topic", &LlmTodoEntry::topic).omit_when_none(),
        core::field("utterances", &LlmTodoEntry::utterances).omit_when_empty());
  }
};

struct LlmFileGroup {
  std::string file;
  std::vector<LlmTodoEntry> tasks;
  friend bool operator==(const LlmFileGroup&, const LlmFileGroup&) = default;
};

struct LlmUnattachedGroup {
  std::string document_hint;
  std::vector<LlmTodoEntry> tasks;
  friend bool operator==(const LlmUnattachedGroup&, const LlmUnattachedGroup&) = default;
};

struct LlmTodoPlan {
  std::vector<LlmFileGroup> file_groups;
  std::vector<LlmUnattachedGroup> unattached_files;
  std::vector<LlmTodoEntry> new_files;
  std::vector<LlmTodoEntry> general;
  friend bool operator==(const LlmTodoPlan&, const LlmTodoPlan&) = default;
};

enum class PlannedOrigin { FileGroup, UnattachedGroup, NewFile, General };

struct PlannedEntry {
  LlmTodoEntry entry;
  std::optional<std::string> group_key;
  PlannedOrigin origin = PlannedOrigin::General;
};

// The readers of the model's JSON: objects only, unknown keys skipped, a key given twice or a
// value of the wrong type fails, a missing `description`, `file` or `document_hint` fails.
core::Result<LlmTodoEntry> read_llm_todo_entry(const core::JsonNode& node);
core::Result<std::vector<LlmTodoEntry>> read_llm_todo_entries(const core::JsonNode& node);
core::Result<LlmTodoPlan> read_llm_todo_plan(const core::JsonNode& node);

// The first of: the first fenced json block, the first balanced object, the first balanced
// array (before the object when the object lies inside it), the whole trimmed text, that reads
// as a plan or as a list of entries.
std::optional<LlmTodoPlan> parse_llm_todo_plan(std::string_view text);

// Entries with target files go, one copy per file, to the group of that file; the others to
// `general` (human-only or not a file task type) or `new_files`.
LlmTodoPlan plan_from_entries(const std::vector<LlmTodoEntry>& entries);

std::vector<PlannedEntry> flatten_todo_plan(const LlmTodoPlan& plan);

struct PlannedTodos {
  std::vector<todos::IpcTodoItem> items;
  std::vector<LlmTodoEntry> human_only;
};

// Items "task-1", "task-2", ... for the entries that are not human-only, in order.
PlannedTodos plan_entries_to_todo_items(const std::vector<PlannedEntry>& entries);

// A JSON array without white space; `assignee` and `notes` null when absent, `topic` only
// when present, `utterances` only when not empty.
core::Result<std::string> serialize_llm_todo_entries(const std::vector<LlmTodoEntry>& entries);

// The task type a model's `task_type` names (ppt, doc, excel, code in any letter case), else
// none.
std::optional<todos::TaskType> file_task_type(std::string_view task_type);

}  // namespace quorvil::workstream
