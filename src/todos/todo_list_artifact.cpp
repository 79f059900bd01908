/*
 * Reads and writes a meeting's to-do list as a versioned artifact. Reading finds the latest
 * version and turns the elements of its payload into items, first strictly, then by salvaging what
 * can be kept. Publishing writes a payload as the successor of the current version, or as a first
 * artifact, and then sends the matching event. Before the write it sets nextTodoId from the
 * previous version and the ids in the new list, which is why the current artifact has to be found
 * first.
 */
#include "todos/todo_list_artifact.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "artifacts/artifact_events.h"
#include "artifacts/artifact_store.h"
#include "core/code_points.h"
#include "core/ids.h"
#include "diagnostics/console_trace.h"
#include "storage/account_scope.h"

namespace quorvil::todos {
namespace {

using artifacts::Artifact;
using artifacts::ArtifactCreator;
using artifacts::ArtifactType;

// Accepts digits alone: empty text, a sign, a space or a value beyond 64 bits gives none.
std::optional<std::uint64_t> decimal_number(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, as unsigned overflow would wrap unnoticed. With value
    // 1844674407370955161, a digit 5 gives the limit (max - 5) / 10 = 1844674407370955161 and
    // passes, while a 6 gives 1844674407370955160 and is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The pointer refers into the object, so it is valid only while that object lives unchanged. A
// member of another type counts as absent.
const core::Json* string_member(const core::Json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? &*found : nullptr;
}

// "general" and unknown names both give none, which salvage_item turns into General.
std::optional<TaskType> salvaged_task_type(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, TaskType>, 4> kTypes = {
      {{"ppt", TaskType::Ppt}, {"doc", TaskType::Doc}, {"excel", TaskType::Excel}, {"code", TaskType::Code}}};
  for (const auto& [name, type] : kTypes) {
    if (name == text) return type;
  }
  return std::nullopt;
}

// An item from an element that is an object with a text `description`, taking only the keys
// that make sense without the rest.
std::optional<IpcTodoItem> salvage_item(const core::Json& element) {
  if (!element.is_object()) return std::nullopt;
  const core::Json* description = string_member(element, "description");
  if (!description) return std::nullopt;
  const core::Json* id = string_member(element, "id");
  // A blank id counts as missing and is replaced by a new UUID. Trimming serves the test alone, so
  // an id that is kept retains its spaces.
  std::string item_id = id && !core::trim_unicode_whitespace(id->get_ref<const std::string&>()).empty()
                            ? id->get<std::string>()
                            : core::new_uuid();
  // Status and creation time are not salvaged: the item starts out pending and stamped with the
  // current time.
  IpcTodoItem item = new_todo_item(std::move(item_id), description->get<std::string>());
  if (const core::Json* type = string_member(element, "taskType")) {
    item.task_type = salvaged_task_type(type->get_ref<const std::string&>()).value_or(TaskType::General);
  }
  if (const core::Json* priority = string_member(element, "priority")) {
    const auto& text = priority->get_ref<const std::string&>();
    item.priority = text == "low" ? TodoPriority::Low : text == "high" ? TodoPriority::High : TodoPriority::Medium;
  }
  // Entries that are not strings are skipped, and when none remain target_files stays unset rather
  // than becoming an empty list.
  if (auto files = element.find("targetFiles"); files != element.end() && files->is_array()) {
    std::vector<std::string> paths;
    for (const auto& file : *files) {
      if (file.is_string()) paths.push_back(file.get<std::string>());
    }
    if (!paths.empty()) item.target_files = std::move(paths);
  }
  // Comes after the target files because a new-file item drops them again.
  if (auto creates = element.find("createsNewFile"); creates != element.end() && creates->is_boolean() && creates->get<bool>()) {
    item.creates_new_file = true;
    item.attribution = TodoAttribution::NewFile;
    item.target_files.reset();
  }
  return item;
}

std::optional<std::uint64_t> stored_next_todo_id(const std::optional<Artifact>& current) {
  if (!current || !current->payload.is_object()) return std::nullopt;
  auto stored = current->payload.find("nextTodoId");
  if (stored == current->payload.end()) return std::nullopt;
  // The JSON library keeps integers as either unsigned or signed, so both forms are read; negative
  // and fractional numbers give none.
  if (stored->is_number_unsigned()) return stored->get<std::uint64_t>();
  if (stored->is_number_integer() && stored->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(stored->get<std::int64_t>());
  }
  return std::nullopt;
}

// One more than the largest number an id of the payload's list carries; 1 when none does.
std::uint64_t next_todo_id_of_list(const core::Json& payload) {
  std::uint64_t next = 1;
  if (!payload.is_object()) return next;
  auto list = payload.find("todos");
  if (list == payload.end() || !list->is_array()) return next;
  for (const auto& element : *list) {
    if (!element.is_object()) continue;
    const core::Json* id = string_member(element, "id");
    if (!id) continue;
    auto number = todo_id_number(id->get_ref<const std::string&>());
    // The largest 64-bit number is passed over, since adding one would wrap to 0. Ids t3 and
    // task-7 give 8.
    if (number && *number != std::numeric_limits<std::uint64_t>::max()) next = std::max(next, *number + 1);
  }
  return next;
}

}  // namespace

// "task-12" gives 12 and "t7" gives 7. "task-x" also begins with "t", but the rest, "ask-x", is no
// number, so the result is none.
std::optional<std::uint64_t> todo_id_number(std::string_view id) {
  for (std::string_view prefix : {std::string_view("task-"), std::string_view("t")}) {
    if (!id.starts_with(prefix)) continue;
    if (auto number = decimal_number(id.substr(prefix.size()))) return number;
  }
  return std::nullopt;
}

std::optional<std::vector<IpcTodoItem>> parse_todo_list_payload(const core::Json& payload) {
  if (!payload.is_object()) return std::nullopt;
  auto list = payload.find("todos");
  if (list == payload.end() || !list->is_array()) return std::nullopt;
  std::vector<IpcTodoItem> items;
  for (const auto& element : *list) {
    if (auto strict = todo_item_from_json(element)) {
      // A new-file item keeps no target files, the same rule that salvage_item applies.
      if (strict->creates_new_file) strict->target_files.reset();
      items.push_back(std::move(*strict));
    } else if (auto salvaged = salvage_item(element)) {
      items.push_back(std::move(*salvaged));
    }
  }
  // An element adds at most one item, so the subtraction below cannot wrap.
  if (items.size() < list->size()) {
    diagnostics::trace_line(fmt::format("[todos] dropped {} of {} to-do(s) a TodoList payload could not be parsed into",
                                        list->size() - items.size(), list->size()),
                            core::log::Level::Warn);
  }
  // An empty array is a valid empty list. Losing all elements gives none instead, so a caller can
  // tell an unreadable list from an empty one.
  if (!list->empty() && items.empty()) return std::nullopt;
  return items;
}

std::optional<Artifact> find_current_todo_list_artifact(const std::filesystem::path& artifacts_dir,
                                                        std::string_view session_id) {
  return artifacts::find_latest_artifact(artifacts_dir, session_id, ArtifactType::TodoList);
}

std::optional<std::vector<IpcTodoItem>> load_todo_list_artifact(const std::filesystem::path& artifacts_dir,
                                                                std::string_view session_id) {
  auto current = find_current_todo_list_artifact(artifacts_dir, session_id);
  if (!current) return std::nullopt;
  return parse_todo_list_payload(current->payload);
}

std::optional<Artifact> publish_todo_list_artifact(std::string_view session_id, core::Json payload,
                                                   const host::AppHandle& app, std::string_view source) {
  auto current = find_current_todo_list_artifact(storage::account_artifacts_dir(), session_id);
  return publish_todo_list_artifact(session_id, std::move(payload), app, source, std::move(current));
}

std::optional<Artifact> publish_todo_list_artifact(std::string_view session_id, core::Json payload,
                                                   const host::AppHandle& app, std::string_view source,
                                                   std::optional<Artifact> current) {
  const auto artifacts_dir = storage::account_artifacts_dir();
  if (payload.is_object()) {
    // A nextTodoId already in the payload is overwritten. With 8 stored and t4 as the highest id
    // in the new list, max(8, 5) keeps 8, so removing to-dos does not lower it.
    payload["nextTodoId"] = std::max(stored_next_todo_id(current).value_or(1), next_todo_id_of_list(payload));
  }
  core::Json metadata = core::Json::object();
  metadata["source"] = std::string(source);
  if (!current) {
    artifacts::NewArtifact request{.workspace_id = std::string(session_id),
                                   .type = ArtifactType::TodoList,
                                   .created_by = ArtifactCreator::Agent,
                                   .inputs = {},
                                   .payload = std::move(payload),
                                   .metadata = std::move(metadata)};
    auto created = artifacts::create_artifact(artifacts_dir, request);
    if (!created) return std::nullopt;
    (void)artifacts::emit_artifact_event(app, artifacts::kArtifactCreatedEvent, *created);
    return std::move(*created);
  }
  // Copied out first, because the whole record is handed over with std::move below.
  const std::string id = current->id;
  artifacts::SupersedeArtifactRequest request{.id = id,
                                              .payload = std::move(payload),
                                              .created_by = ArtifactCreator::Agent,
                                              .inputs = std::nullopt,
                                              .metadata = std::move(metadata)};
  auto next = artifacts::supersede_artifact(artifacts_dir, request, std::move(*current));
  // A failed write leaves before the event is sent, so listeners hear only of a version that was
  // written.
  if (!next) return std::nullopt;
  (void)artifacts::emit_artifact_event(app, artifacts::kArtifactUpdatedEvent, *next);
  return std::move(*next);
}

}  // namespace quorvil::todos
