// One to-do of a meeting (`IpcTodoItem`): the record kept in "data/todos.json", held in memory
// for the active meeting and sent to the front end, with its one JSON form.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/record.h"
#include "storage/storage_error.h"

namespace quorvil::todos {

enum class TodoStatus { Pending, Executing, Completed, Failed, Skipped };
enum class TodoPriority { Low, Medium, High };
enum class TaskType { Ppt, Doc, Excel, Code, General };
enum class TodoAttribution { File, NeedsFile, NewFile, None };

constexpr auto json_variants(TodoStatus) {
  return core::variants<TodoStatus>("TodoStatus", {{TodoStatus::Pending, "pending"},
                                                   {TodoStatus::Executing, "executing"},
                                                   {TodoStatus::Completed, "completed"},
                                                   {TodoStatus::Failed, "failed"},
                                                   {TodoStatus::Skipped, "skipped"}});
}
constexpr auto json_variants(TodoPriority) {
  return core::variants<TodoPriority>(
      "TodoPriority", {{TodoPriority::Low, "low"}, {TodoPriority::Medium, "medium"}, {TodoPriority::High, "high"}});
}
constexpr auto json_variants(TaskType) {
  return core::variants<TaskType>("TaskType", {{TaskType::Ppt, "ppt"},
                                               {TaskType::Doc, "doc"},
                                               {TaskType::Excel, "excel"},
                                               {TaskType::Code, "code"},
                                               {TaskType::General, "general"}});
}
constexpr auto json_variants(TodoAttribution) {
  return core::variants<TodoAttribution>("TodoAttribution", {{TodoAttribution::File, "file"},
                                                             {TodoAttribution::NeedsFile, "needs_file"},
                                                             {TodoAttribution::NewFile, "new_file"},
                                                             {TodoAttribution::None, "none"}});
}

std::string_view todo_status_text(TodoStatus status);

struct IpcTodoItem {
  std::string id;
  std::string description;
  TodoStatus status = TodoStatus::Pending;
  TodoPriority priority = TodoPriority::Medium;
  TaskType task_type = TaskType::General;
  std::optional<std::string> assignee;
  std::optional<std::string> action_item_notes;
  std::optional<std::string> action_item_topic;
  std::optional<std::vector<std::string>> target_files;
  bool creates_new_file = false;
  std::optional<TodoAttribution> attribution;
  std::optional<std::string> group_key;
  std::optional<std::string> spent_hint;
  std::vector<std::string> utterances;
  std::optional<std::string> error;
  std::optional<std::string> response;
  std::string created_at;
  std::optional<std::string> completed_at;

  friend bool operator==(const IpcTodoItem&, const IpcTodoItem&) = default;

  // Empty and false values are left out when written.
  static constexpr auto fields() {
    return core::record<IpcTodoItem>(
        "IpcTodoItem", core::field("id", &IpcTodoItem::id), core::field("description", &IpcTodoItem::description),
        core::field("status", &IpcTodoItem::status), core::field("priority", &IpcTodoItem::priority),
        core::field("taskType", &IpcTodoItem::task_type),
        core::field("assignee", &IpcTodoItem::assignee).omit_when_none(),
        core::field("actionItemNotes", &IpcTodoItem::action_item_notes).omit_when_none(),
        core::field("actionItemTopic", &IpcTodoItem::action_item_topic).omit_when_none(),
        core::field("targetFiles", &IpcTodoItem::target_files).omit_when_none(),
        core::field("createsNewFile", &IpcTodoItem::creates_new_file).or_default().omit_when_false(),
        core::field("attribution", &IpcTodoItem::attribution).omit_when_none(),
        core::field("groupKey", &IpcTodoItem::group_key).omit_when_none(),
        core::field("spentHint", &IpcTodoItem::spent_hint).omit_when_none(),
        core::field("utterances", &IpcTodoItem::utterances).or_default().omit_when_empty(),
        core::field("error", &IpcTodoItem::error).omit_when_none(),
        core::field("response", &IpcTodoItem::response).omit_when_none(),
        core::field("createdAt", &IpcTodoItem::created_at),
        core::field("completedAt", &IpcTodoItem::completed_at).omit_when_none());
  }
};

// Pending, medium, general, created now.
IpcTodoItem new_todo_item(std::string id, std::string description);

core::Json todo_item_to_json(const IpcTodoItem& item);
core::Json todo_items_to_json(const std::vector<IpcTodoItem>& items);
core::Result<IpcTodoItem> todo_item_from_json(const core::Json& value);

// The whole text of "data/todos.json": one JSON array; one bad item (or a key given twice)
// fails the whole list.
core::Result<std::vector<IpcTodoItem>> parse_todo_list(std::string_view text);
// The file form: two-space indentation, "[]" for no items, no line break at the end; a Json
// error naming the text that is not UTF-8 when one is.
storage::StorageResult<std::string> serialize_todo_list_pretty(const std::vector<IpcTodoItem>& items);

// Each item's id and description, in list order.
std::vector<std::pair<std::string, std::string>> todo_id_description_pairs(std::vector<IpcTodoItem> items);

}  // namespace quorvil::todos
