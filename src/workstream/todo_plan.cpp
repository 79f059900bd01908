/*
 * Reads a to-do plan out of a model's free text and turns it into numbered to-do items and
 * human-only entries. The parser offers pieces of the text in turn to one candidate reader, which
 * accepts either a grouped plan or a bare list and sorts a list into groups. Flattening writes
 * what a group implies, its file, document hint or category, into the separate entries, and the
 * last step splits them by category. The JSON readers stop at the first error, so one bad entry
 * rejects the whole candidate.
 */
#include "workstream/todo_plan.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <span>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "core/json_write.h"
#include "core/text.h"
#include "summary/passage_text.h"
#include "workstream/group_index.h"
#include "workstream/json_candidates.h"

namespace quorvil::workstream {
namespace {

using core::JsonNode;

core::Result<std::optional<std::string>> optional_string(const JsonNode* node) {
  // An absent key and an explicit null both mean none. Other kinds go to node_string, whose
  // failure is passed up.
  if (!node || node->kind == JsonNode::Kind::Null) return std::optional<std::string>{};
  return std::optional<std::string>(QV_TRY(core::node_string(*node)));
}

core::Result<std::vector<LlmTodoEntry>> optional_entries(const JsonNode* node) {
  // Only an absent key counts as an empty list; a null is handed to the list reader like any other
  // node.
  if (!node) return std::vector<LlmTodoEntry>{};
  return read_llm_todo_entries(*node);
}

template <class Group>
core::Result<std::vector<Group>> read_groups(const JsonNode* node, core::Result<Group> (*read)(const JsonNode&)) {
  std::vector<Group> groups;
  if (!node) return groups;
  // One element that fails to read fails the whole group list, so no partial list comes back.
  for (const auto& element : QV_TRY(core::node_array(*node))) groups.push_back(QV_TRY(read(element)));
  return groups;
}

core::Result<LlmFileGroup> read_file_group(const JsonNode& node) {
  static constexpr std::array<std::string_view, 2> kKeys = {"file", "tasks"};
  auto found = QV_TRY(core::record_members(node, "LlmFileGroup", kKeys, core::UnknownMembers::Skipped));
  // The count 1 makes only the first key required. That is what allows found[0] to be dereferenced
  // unchecked below, while "tasks" may be absent.
  QV_TRY(core::require_members(found, kKeys, 1));
  LlmFileGroup group;
  group.file = QV_TRY(core::node_string(*found[0]));
  group.tasks = QV_TRY(optional_entries(found[1]));
  return group;
}

core::Result<LlmUnattachedGroup> read_unattached_group(const JsonNode& node) {
  static constexpr std::array<std::string_view, 2> kKeys = {"document_hint", "tasks"};
  auto found = QV_TRY(core::record_members(node, "LlmUnattachedGroup", kKeys, core::UnknownMembers::Skipped));
  QV_TRY(core::require_members(found, kKeys, 1));
  LlmUnattachedGroup group;
  group.document_hint = QV_TRY(core::node_string(*found[0]));
  group.tasks = QV_TRY(optional_entries(found[1]));
  return group;
}

std::optional<LlmTodoPlan> read_candidate(std::string_view candidate) {
  auto node = core::parse_json_tree(candidate);
  if (!node) return std::nullopt;
  if (node->kind == JsonNode::Kind::Object) {
    // A plan has no required key, so an object such as {} or a lone entry is accepted here as an
    // empty plan. An object with a badly typed group falls through to the list reader, which takes
    // arrays only.
    if (auto plan = read_llm_todo_plan(*node)) return std::move(*plan);
  }
  if (auto entries = read_llm_todo_entries(*node)) return plan_from_entries(*entries);
  return std::nullopt;
}

bool is_file_task_type(std::string_view task_type) { return file_task_type(task_type).has_value(); }

// Words outside the three tested ones become Medium: "Urgent" gives High, "critical" gives Medium.
todos::TodoPriority priority_of(std::string_view priority) {
  const std::string lowered = core::to_lower_ascii(priority);
  if (lowered == "urgent" || lowered == "high") return todos::TodoPriority::High;
  if (lowered == "low") return todos::TodoPriority::Low;
  return todos::TodoPriority::Medium;
}

// The origin decides the attribution, not the entry's own text. NeedsFile is the value by which
// the file assignment later finds the to-dos that wait for a document.
std::optional<todos::TodoAttribution> attribution_of(PlannedOrigin origin) {
  switch (origin) {
    case PlannedOrigin::FileGroup: return todos::TodoAttribution::File;
    case PlannedOrigin::UnattachedGroup: return todos::TodoAttribution::NeedsFile;
    case PlannedOrigin::NewFile: return todos::TodoAttribution::NewFile;
    case PlannedOrigin::General: return todos::TodoAttribution::None;
  }
  return std::nullopt;
}

todos::IpcTodoItem planned_todo_item(const PlannedEntry& planned, std::size_t number) {
  const LlmTodoEntry& entry = planned.entry;
  todos::IpcTodoItem item = todos::new_todo_item("task-" + std::to_string(number), entry.description);
  if (entry.notes) {
    // The description "Send deck" with the notes " by Friday " becomes "Send deck - by Friday",
    // and the notes are kept trimmed in their own field too. Blank notes change neither.
    const std::string_view notes = summary::trim_whitespace(*entry.notes);
    if (!notes.empty()) {
      item.description += " - ";
      item.description += notes;
      item.action_item_notes = std::string(notes);
    }
  }
  item.action_item_topic = entry.topic;
  item.assignee = entry.assignee;
  item.priority = priority_of(entry.priority);
  // "general" and unknown words both name no file type and end as General.
  item.task_type = file_task_type(entry.task_type).value_or(todos::TaskType::General);
  if (!entry.target_files.empty()) item.target_files = entry.target_files;
  item.creates_new_file = planned.origin == PlannedOrigin::NewFile;
  item.attribution = attribution_of(planned.origin);
  item.group_key = planned.group_key;
  item.utterances = entry.utterances;
  return item;
}

}  // namespace

std::optional<todos::TaskType> file_task_type(std::string_view task_type) {
  const std::string lowered = core::to_lower_ascii(task_type);
  if (lowered == "ppt") return todos::TaskType::Ppt;
  if (lowered == "doc") return todos::TaskType::Doc;
  if (lowered == "excel") return todos::TaskType::Excel;
  if (lowered == "code") return todos::TaskType::Code;
  return std::nullopt;
}

core::Result<LlmTodoEntry> read_llm_todo_entry(const JsonNode& node) {
  static constexpr std::array<std::string_view, 9> kKeys = {
      "description", "task_type", "target_files", "priority", "assignee", "action_category", "notes", "topic",
      "utterances"};
  // The slots of `found` follow the order of kKeys, so moving or inserting a key means renumbering
  // the indexes below.
  auto found = QV_TRY(core::record_members(node, "LlmTodoEntry", kKeys, core::UnknownMembers::Skipped));
  QV_TRY(core::require_members(found, kKeys, 1));
  LlmTodoEntry entry;
  entry.description = QV_TRY(core::node_string(*found[0]));
  // An absent key leaves the default of the struct, here "general". A null is not absent, and only
  // the three fields read through optional_string accept one.
  if (found[1]) entry.task_type = QV_TRY(core::node_string(*found[1]));
  if (found[2]) entry.target_files = QV_TRY(core::node_strings(*found[2]));
  if (found[3]) entry.priority = QV_TRY(core::node_string(*found[3]));
  entry.assignee = QV_TRY(optional_string(found[4]));
  if (found[5]) entry.action_category = QV_TRY(core::node_string(*found[5]));
  entry.notes = QV_TRY(optional_string(found[6]));
  entry.topic = QV_TRY(optional_string(found[7]));
  if (found[8]) entry.utterances = QV_TRY(core::node_strings(*found[8]));
  return entry;
}

core::Result<std::vector<LlmTodoEntry>> read_llm_todo_entries(const JsonNode& node) {
  std::vector<LlmTodoEntry> entries;
  for (const auto& element : QV_TRY(core::node_array(node))) entries.push_back(QV_TRY(read_llm_todo_entry(element)));
  return entries;
}

core::Result<LlmTodoPlan> read_llm_todo_plan(const JsonNode& node) {
  static constexpr std::array<std::string_view, 4> kKeys = {"file_groups", "unattached_files", "new_files",
                                                            "general"};
  // No key is required here, so an object with none of the four reads as four empty lists. The
  // order of candidates in parse_llm_todo_plan depends on this.
  auto found = QV_TRY(core::record_members(node, "LlmTodoPlan", kKeys, core::UnknownMembers::Skipped));
  LlmTodoPlan plan;
  plan.file_groups = QV_TRY(read_groups<LlmFileGroup>(found[0], &read_file_group));
  plan.unattached_files = QV_TRY(read_groups<LlmUnattachedGroup>(found[1], &read_unattached_group));
  plan.new_files = QV_TRY(optional_entries(found[2]));
  plan.general = QV_TRY(optional_entries(found[3]));
  return plan;
}

std::optional<LlmTodoPlan> parse_llm_todo_plan(std::string_view text) {
  const std::string_view trimmed = summary::trim_whitespace(text);
  if (auto fenced = first_fenced_json_block(trimmed)) {
    // A fenced block that does not read is no failure; the search goes on with the unfenced
    // candidates.
    if (auto plan = read_candidate(*fenced)) return plan;
  }
  // The balanced object, then the balanced array; but an object inside the array is tried
  // after it: the first object of a bare list of entries is an entry, which reads as an empty
  // plan.
  auto object = find_first_json_object(trimmed);
  auto array = find_first_json_array(trimmed);
  // In [{"description":"A"}] the array starts at 0 with 21 characters and the object at 1, so they
  // swap and the array is tried first. In [1] {"general":[]} the object starts after the array's
  // end and keeps its place.
  if (object && array && array->offset < object->offset && object->offset < array->offset + array->text.size()) {
    std::swap(object, array);
  }
  for (const auto* candidate : {&object, &array}) {
    if (!*candidate) continue;
    if (auto plan = read_candidate((*candidate)->text)) return plan;
  }
  return read_candidate(trimmed);
}

LlmTodoPlan plan_from_entries(const std::vector<LlmTodoEntry>& entries) {
  LlmTodoPlan plan;
  // Maps a file name to its place in file_groups, so that groups keep the order in which their
  // files first appear.
  GroupIndex<std::string> files;
  for (const auto& entry : entries) {
    if (entry.target_files.empty()) {
      // Only entries without target files are judged here. A human-only entry that names a file
      // goes into that file's group, keeps its category, and is separated later by
      // plan_entries_to_todo_items.
      const bool general = entry.action_category == kHumanOnlyCategory || !is_file_task_type(entry.task_type);
      (general ? plan.general : plan.new_files).push_back(entry);
      continue;
    }
    for (const auto& file : entry.target_files) {
      // Each copy keeps only its own file. Entries for [a, b] and [b] give the group a with one
      // task and b with two.
      LlmTodoEntry copy = entry;
      copy.target_files = {file};
      const auto [at, is_new] = files.position(file, plan.file_groups.size());
      // The new group is appended before it is indexed, at the position that was registered as the
      // current size.
      if (is_new) plan.file_groups.push_back(LlmFileGroup{file, {}});
      plan.file_groups[at].tasks.push_back(std::move(copy));
    }
  }
  return plan;
}

// The order of the four sections is fixed, and the numbers of the items follow from it.
std::vector<PlannedEntry> flatten_todo_plan(const LlmTodoPlan& plan) {
  std::vector<PlannedEntry> out;
  for (const auto& group : plan.file_groups) {
    for (const auto& task : group.tasks) {
      PlannedEntry planned{task, std::nullopt, PlannedOrigin::FileGroup};
      // The group's file replaces whatever files the task itself listed.
      planned.entry.target_files = {group.file};
      out.push_back(std::move(planned));
    }
  }
  for (const auto& group : plan.unattached_files) {
    // The document hint becomes the group key, which this origin alone sets; the file assignment
    // later compares it with file names.
    for (const auto& task : group.tasks) out.push_back({task, group.document_hint, PlannedOrigin::UnattachedGroup});
  }
  for (const auto& entry : plan.new_files) out.push_back({entry, std::nullopt, PlannedOrigin::NewFile});
  for (const auto& entry : plan.general) {
    PlannedEntry planned{entry, std::nullopt, PlannedOrigin::General};
    // Overwriting the category sends general tasks to the human-only list, even when the model
    // marked them executable.
    planned.entry.action_category = std::string(kHumanOnlyCategory);
    out.push_back(std::move(planned));
  }
  return out;
}

PlannedTodos plan_entries_to_todo_items(const std::vector<PlannedEntry>& entries) {
  PlannedTodos out;
  for (const auto& planned : entries) {
    if (planned.entry.action_category == kHumanOnlyCategory) {
      out.human_only.push_back(planned.entry);
      continue;
    }
    // The number comes from the items made so far, so human-only entries leave no gap: executable,
    // human-only, executable gives task-1 and task-2.
    out.items.push_back(planned_todo_item(planned, out.items.size() + 1));
  }
  return out;
}

core::Result<std::string> serialize_llm_todo_entries(const std::vector<LlmTodoEntry>& entries) {
  try {
    // The JSON library throws when a string is not valid UTF-8; the catch turns that into a failed
    // result.
    return core::to_json_value(entries).dump();
  } catch (const core::Json::exception& e) {
    return core::fail(e.what());
  }
}

}  // namespace quorvil::workstream
