#include "todos/todo_item.h"

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "core/json_read.h"
#include "core/json_strict.h"
#include "core/json_write.h"
#include "core/utc_stamp.h"

namespace quorvil::todos {

std::string_view todo_status_text(TodoStatus status) {
  for (const auto& variant : json_variants(TodoStatus{}).variants) {
    if (variant.value == status) return variant.name;
  }
  return "pending";
}

IpcTodoItem new_todo_item(std::string id, std::string description) {
  IpcTodoItem item;
  item.id = std::move(id);
  item.description = std::move(description);
  item.created_at = core::format_utc_stamp(core::now_utc());
  return item;
}

core::Json todo_item_to_json(const IpcTodoItem& item) {
  core::Json out = core::Json::object();
  auto put_optional = [&out](const char* key, const auto& value) {
    if (value) out[key] = core::to_json_value(*value);
  };
  out["id"] = item.id;
  out["description"] = item.description;
  out["status"] = core::to_json_value(item.status);
  out["priority"] = core::to_json_value(item.priority);
  out["taskType"] = core::to_json_value(item.task_type);
  put_optional("assignee", item.assignee);
  put_optional("actionItemNotes", item.action_item_notes);
  put_optional("actionItemTopic", item.action_item_topic);
  put_optional("targetFiles", item.target_files);
  if (item.creates_new_file) out["createsNewFile"] = true;
  put_optional("attribution", item.attribution);
  put_optional("groupKey", item.group_key);
  put_optional("spentHint", item.spent_hint);
  if (!item.utterances.empty()) out["utterances"] = core::to_json_value(item.utterances);
  put_optional("error", item.error);
  put_optional("response", item.response);
  out["createdAt"] = item.created_at;
  put_optional("completedAt", item.completed_at);
  return out;
}

core::Json todo_items_to_json(const std::vector<IpcTodoItem>& items) {
  core::Json out = core::Json::array();
  for (const auto& item : items) out.push_back(todo_item_to_json(item));
  return out;
}

core::Result<IpcTodoItem> todo_item_from_json(const core::Json& value) { return core::read_json<IpcTodoItem>(value); }

core::Result<std::vector<IpcTodoItem>> parse_todo_list(std::string_view text) {
  auto value = QV_TRY(core::parse_json_unique_keys(text));
  return core::read_json<std::vector<IpcTodoItem>>(value);
}

std::string serialize_todo_list_pretty(const std::vector<IpcTodoItem>& items) {
  return core::to_pretty_json(todo_items_to_json(items));
}

}  // namespace quorvil::todos
