#include "workstream/extracted_tasks.h"

#include <fmt/format.h>

#include <array>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/ids.h"
#include "core/json.h"
#include "core/json_read.h"
#include "core/text.h"
#include "workstream/todo_plan.h"

namespace quorvil::workstream {
namespace {

using core::JsonNode;

// Several spellings may map to one value. The order of the entries is also the order in which an
// error lists the accepted names.
template <class E, std::size_t N>
struct Spellings {
  std::array<std::pair<std::string_view, E>, N> accepted;
};

// Matching is by exact case: "PPT" and "ppt" are accepted, "Ppt" is refused.
constexpr Spellings<TodoItemTaskType, 10> kTaskTypeSpellings = {{{
    {"PPT", TodoItemTaskType::Ppt},
    {"ppt", TodoItemTaskType::Ppt},
    {"DOC", TodoItemTaskType::Doc},
    {"doc", TodoItemTaskType::Doc},
    {"Excel", TodoItemTaskType::Excel},
    {"excel", TodoItemTaskType::Excel},
    {"CODE", TodoItemTaskType::Code},
    {"code", TodoItemTaskType::Code},
    {"General", TodoItemTaskType::General},
    {"general", TodoItemTaskType::General},
}}};

// As with the task types, only the listed forms match, so "High" and "high" are read but "HIGH" is
// an error.
constexpr Spellings<TodoItemPriority, 8> kPrioritySpellings = {{{
    {"Low", TodoItemPriority::Low},
    {"low", TodoItemPriority::Low},
    {"Medium", TodoItemPriority::Medium},
    {"medium", TodoItemPriority::Medium},
    {"High", TodoItemPriority::High},
    {"high", TodoItemPriority::High},
    {"Urgent", TodoItemPriority::Urgent},
    {"urgent", TodoItemPriority::Urgent},
}}};

template <class E, std::size_t N>
core::Result<E> read_spelling(const JsonNode& node, const Spellings<E, N>& spellings) {
  auto text = QV_TRY(core::node_string(node));
  // Filled while searching, so it is complete only when no entry matched, which is the one case
  // that uses it.
  std::array<std::string_view, N> names{};
  for (std::size_t i = 0; i < N; ++i) {
    if (spellings.accepted[i].first == text) return spellings.accepted[i].second;
    names[i] = spellings.accepted[i].first;
  }
  return std::unexpected(core::unknown_variant(text, names));
}

// A missing member and an explicit null both give an empty optional; any other value must read as
// a string or its error is passed on.
core::Result<std::optional<std::string>> optional_item_text(const JsonNode* node) {
  if (!node || node->kind == JsonNode::Kind::Null) return std::optional<std::string>{};
  return std::optional<std::string>{QV_TRY(core::node_string(*node))};
}

// extracted_tasks_to_todo_items compares against these same lower-case names, so a new or renamed
// type has to change in both places to survive the round trip.
constexpr std::string_view task_type_name(TodoItemTaskType type) {
  switch (type) {
    case TodoItemTaskType::Ppt: return "ppt";
    case TodoItemTaskType::Doc: return "doc";
    case TodoItemTaskType::Excel: return "excel";
    case TodoItemTaskType::Code: return "code";
    case TodoItemTaskType::General: return "general";
  }
  // Reached only by a value outside the enumerators; it matches the fallback used when reading
  // names back.
  return "general";
}

constexpr std::string_view priority_name(TodoItemPriority priority) {
  switch (priority) {
    case TodoItemPriority::Low: return "low";
    case TodoItemPriority::Medium: return "medium";
    case TodoItemPriority::High: return "high";
    case TodoItemPriority::Urgent: return "urgent";
  }
  return "medium";
}

// Fields by key from an object, or by position from an array of exactly that many values.
core::Result<std::vector<const JsonNode*>> fields_of(const JsonNode& node, std::string_view record,
                                                     std::span<const std::string_view> keys, std::size_t required) {
  if (node.kind == JsonNode::Kind::Array) {
    if (node.elements.size() != keys.size()) {
      return std::unexpected(core::invalid_length(node.elements.size(), fmt::format("struct {} with {} elements", record, keys.size())));
    }
    std::vector<const JsonNode*> found;
    // The results point into `node`, which must therefore outlive them.
    for (const auto& element : node.elements) found.push_back(&element);
    return found;
  }
  auto found = QV_TRY(core::record_members(node, record, keys, core::UnknownMembers::Skipped));
  QV_TRY(core::require_members(found, keys, required));
  return found;
}

// Type and priority stay plain strings here, without a check of their spelling;
// extracted_tasks_to_todo_items interprets them.
core::Result<ExtractedTask> read_extracted_task(const core::JsonNode& node) {
  static constexpr std::array<std::string_view, 5> kKeys = {"id", "description", "taskType", "priority", "targetFiles"};
  auto found = QV_TRY(fields_of(node, "ExtractedTask", kKeys, 5));
  ExtractedTask task;
  task.id = QV_TRY(core::node_string(*found[0]));
  task.description = QV_TRY(core::node_string(*found[1]));
  task.task_type = QV_TRY(core::node_string(*found[2]));
  task.priority = QV_TRY(core::node_string(*found[3]));
  task.target_files = QV_TRY(core::node_strings(*found[4]));
  return task;
}

}  // namespace

core::Result<TodoItem> read_todo_item(const core::JsonNode& node) {
  static constexpr std::array<std::string_view, 6> kKeys = {"description", "task_type", "target_files",
                                                            "priority",    "assignee",  "deadline"};
  // The first four entries are dereferenced below without a test, so they have to be the required
  // ones. Assignee and deadline come last because an object may omit them, and they go through the
  // reader that accepts a null pointer.
  auto found = QV_TRY(fields_of(node, "TodoItem", kKeys, 4));
  TodoItem item;
  item.description = QV_TRY(core::node_string(*found[0]));
  item.task_type = QV_TRY(read_spelling(*found[1], kTaskTypeSpellings));
  item.target_files = QV_TRY(core::node_strings(*found[2]));
  item.priority = QV_TRY(read_spelling(*found[3], kPrioritySpellings));
  item.assignee = QV_TRY(optional_item_text(found[4]));
  item.deadline = QV_TRY(optional_item_text(found[5]));
  return item;
}

// The first element that cannot be read fails the whole list, so no partial result is returned. An
// empty array gives an empty list.
core::Result<std::vector<TodoItem>> read_todo_items(const core::JsonNode& node) {
  std::vector<TodoItem> items;
  for (const auto& element : QV_TRY(core::node_array(node))) items.push_back(QV_TRY(read_todo_item(element)));
  return items;
}

// The IDs are positions counted from one, so three items become "task-1" to "task-3", and
// reordering the items changes which task an ID names. Assignee and deadline have no counterpart
// in the output.
TaskExtractOutput task_extract_output(const std::vector<TodoItem>& items) {
  TaskExtractOutput output;
  for (std::size_t i = 0; i < items.size(); ++i) {
    output.tasks.push_back(ExtractedTask{fmt::format("task-{}", i + 1), items[i].description,
                                         std::string(task_type_name(items[i].task_type)),
                                         std::string(priority_name(items[i].priority)), items[i].target_files});
  }
  output.task_count = output.tasks.size();
  return output;
}

// The member names are those read_task_extract_output looks up, so both sides must agree for the
// output to be read back.
core::Json task_extract_output_to_json(const TaskExtractOutput& output) {
  core::Json tasks = core::Json::array();
  for (const auto& task : output.tasks) {
    core::Json object = core::Json::object();
    object["id"] = task.id;
    object["description"] = task.description;
    object["taskType"] = task.task_type;
    object["priority"] = task.priority;
    object["targetFiles"] = task.target_files;
    tasks.push_back(std::move(object));
  }
  core::Json object = core::Json::object();
  object["tasks"] = std::move(tasks);
  object["taskCount"] = output.task_count;
  return object;
}

core::Result<TaskExtractOutput> read_task_extract_output(const core::Json& value) {
  // Through the text so that the strict reader sees every member as it was given.
  auto node = QV_TRY(core::parse_json_tree(core::to_lenient_json(value)));
  // An array is let through as well, since the record may be given by position as the task list
  // followed by the count.
  if (node.kind != JsonNode::Kind::Object && node.kind != JsonNode::Kind::Array) {
    return std::unexpected(core::invalid_node_type(node, "struct TaskExtractOutput"));
  }
  static constexpr std::array<std::string_view, 2> kKeys = {"tasks", "taskCount"};
  auto found = QV_TRY(fields_of(node, "TaskExtractOutput", kKeys, 2));
  TaskExtractOutput output;
  for (const auto& element : QV_TRY(core::node_array(*found[0]))) output.tasks.push_back(QV_TRY(read_extracted_task(element)));
  output.task_count = QV_TRY(core::node_u64(*found[1]));
  return output;
}

// Never fails: each task yields one item in the same order. The task's ID is not carried over, and
// assignee and deadline keep their defaults.
std::vector<TodoItem> extracted_tasks_to_todo_items(const std::vector<ExtractedTask>& tasks) {
  std::vector<TodoItem> items;
  for (const auto& task : tasks) {
    TodoItem item;
    item.description = task.description;
    const auto type = core::to_lower_ascii(task.task_type);
    // Case is ignored here, unlike in the strict reader: "PPT" and "Ppt" both give Ppt, and an
    // unknown name such as "slides" becomes General.
    item.task_type = type == "ppt" ? TodoItemTaskType::Ppt
                     : type == "doc" ? TodoItemTaskType::Doc
                     : type == "excel" ? TodoItemTaskType::Excel
                     : type == "code" ? TodoItemTaskType::Code
                                      : TodoItemTaskType::General;
    const auto priority = core::to_lower_ascii(task.priority);
    // An unknown priority such as "critical" becomes Medium, so "medium" itself needs no branch.
    item.priority = priority == "urgent" ? TodoItemPriority::Urgent
                    : priority == "high" ? TodoItemPriority::High
                    : priority == "low"  ? TodoItemPriority::Low
                                         : TodoItemPriority::Medium;
    item.target_files = task.target_files;
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<todos::IpcTodoItem> todo_items_to_ipc_todos(const std::vector<TodoItem>& items) {
  std::vector<todos::IpcTodoItem> todo_items;
  for (const auto& item : items) {
    auto todo = todos::new_todo_item(core::new_uuid(), item.description);
    switch (item.priority) {
      case TodoItemPriority::Low: todo.priority = todos::TodoPriority::Low; break;
      case TodoItemPriority::Medium: todo.priority = todos::TodoPriority::Medium; break;
      case TodoItemPriority::High:
      case TodoItemPriority::Urgent: todo.priority = todos::TodoPriority::High; break;
    }
    switch (item.task_type) {
      case TodoItemTaskType::Ppt: todo.task_type = todos::TaskType::Ppt; break;
      case TodoItemTaskType::Doc: todo.task_type = todos::TaskType::Doc; break;
      case TodoItemTaskType::Excel: todo.task_type = todos::TaskType::Excel; break;
      case TodoItemTaskType::Code: todo.task_type = todos::TaskType::Code; break;
      case TodoItemTaskType::General: todo.task_type = todos::TaskType::General; break;
    }
    // An empty list leaves the field as new_todo_item set it.
    if (!item.target_files.empty()) todo.target_files = item.target_files;
    todo_items.push_back(std::move(todo));
  }
  return todo_items;
}

}  // namespace quorvil::workstream
