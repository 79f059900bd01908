#include "todos/todo_item.h"

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "core/json_file_text.h"
#include "core/json_read.h"
#include "core/json_strict.h"
#include "core/json_write.h"
#include "core/utc_stamp.h"

namespace quorvil::todos {

// Each enumerator is in the table, so the fallback serves only a value outside the enum, such as
// one from a cast.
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

core::Json todo_item_to_json(const IpcTodoItem& item) { return core::to_json_value(item); }

core::Json todo_items_to_json(const std::vector<IpcTodoItem>& items) { return core::to_json_value(items); }

core::Result<IpcTodoItem> todo_item_from_json(const core::Json& value) { return core::read_json<IpcTodoItem>(value); }

core::Result<std::vector<IpcTodoItem>> parse_todo_list(std::string_view text) {
  auto value = QV_TRY(core::parse_json_unique_keys(text));
  return core::read_json<std::vector<IpcTodoItem>>(value);
}

storage::StorageResult<std::string> serialize_todo_list_pretty(const std::vector<IpcTodoItem>& items) {
  auto text = core::to_json_file_text(todo_items_to_json(items));
  // Only the message of the core error is carried over into the storage error.
  if (!text) return std::unexpected(storage::SessionStorageError::json(std::move(text.error().message)));
  return std::move(*text);
}

// The list is taken by value so that its strings can be moved out; a caller that passes an rvalue
// avoids the copy.
std::vector<std::pair<std::string, std::string>> todo_id_description_pairs(std::vector<IpcTodoItem> items) {
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(items.size());
  for (auto& item : items) pairs.emplace_back(std::move(item.id), std::move(item.description));
  return pairs;
}

}  // namespace quorvil::todos
