// The tasks a model lists when it is asked for a transcript's to-dos (`TodoItem`), the form in
// which the task extraction tool answers them (`TaskExtractOutput`), and their conversion into
// the meeting's to-do items.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/json_tree.h"
#include "todos/todo_item.h"

namespace quorvil::workstream {

enum class TodoItemTaskType { Ppt, Doc, Excel, Code, General };
enum class TodoItemPriority { Low, Medium, High, Urgent };

struct TodoItem {
  std::string description;
  TodoItemTaskType task_type = TodoItemTaskType::General;
  std::vector<std::string> target_files;
  TodoItemPriority priority = TodoItemPriority::Medium;
  std::optional<std::string> assignee;
  std::optional<std::string> deadline;

  friend bool operator==(const TodoItem&, const TodoItem&) = default;
};

// An object with snake_case keys (unknown keys skipped, a key given twice fails) or an array
// of the six values in order. Only the listed spellings of task type and priority are read
// ("PPT"/"ppt", ..., "Urgent"/"urgent").
core::Result<TodoItem> read_todo_item(const core::JsonNode& node);
// An array of items; one bad item fails the whole array.
core::Result<std::vector<TodoItem>> read_todo_items(const core::JsonNode& node);

struct ExtractedTask {
  std::string id;
  std::string description;
  std::string task_type;
  std::string priority;
  std::vector<std::string> target_files;

  friend bool operator==(const ExtractedTask&, const ExtractedTask&) = default;
};

struct TaskExtractOutput {
  std::vector<ExtractedTask> tasks;
  std::uint64_t task_count = 0;

  friend bool operator==(const TaskExtractOutput&, const TaskExtractOutput&) = default;
};

// Ids "task-1", "task-2", ...; type and priority names in lower case.
TaskExtractOutput task_extract_output(const std::vector<TodoItem>& items);
core::Json task_extract_output_to_json(const TaskExtractOutput& output);
// An object with camelCase keys or an array of two values; each task an object or an array
// of five values, every field required.
core::Result<TaskExtractOutput> read_task_extract_output(const core::Json& value);

// Type and priority read in lower case; anything unknown is General and Medium.
std::vector<TodoItem> extracted_tasks_to_todo_items(const std::vector<ExtractedTask>& tasks);
// New pending to-dos with random ids; urgent becomes high, target files only when there are any.
std::vector<todos::IpcTodoItem> todo_items_to_ipc_todos(const std::vector<TodoItem>& items);

}  // namespace quorvil::workstream
