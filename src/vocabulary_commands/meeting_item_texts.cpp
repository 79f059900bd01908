/*
 * Carries a correction into a meeting's to-dos and action items and collects the new file contents
 * in a list of replacements. Nothing is written to disk here. Each list is read, its texts are
 * corrected in place through one shared helper, and the result is serialized. A meeting without
 * the file adds no replacement and counts as success.
 */
#include "vocabulary_commands/meeting_item_texts.h"

#include "core/json_read.h"
#include "core/json_tree.h"
#include "todos/meeting_markdown.h"
#include "todos/todo_store.h"
#include "vocabulary/correction_text.h"
#include "vocabulary_commands/meeting_files.h"
#include "workstream/todo_plan.h"

namespace quorvil::vocabulary_commands {

void correct_item_text(std::string& text, const NoteLists& notes, bool& unchanged) {
  std::string first = vocabulary::apply_correction_notes_to_text(text, notes.first);
  std::string second = vocabulary::apply_correction_notes_to_text(first, notes.second);
  // The flag is only ever cleared, so one that starts as true sums up all texts of a pass. If the
  // first list turns "Akme" into "Acme" and the second turns "Acme" into "ACME", the flag is
  // cleared; if the second leaves "Acme" alone, it stays.
  if (second != first) unchanged = false;
  text = std::move(second);
}

storage::StorageStatus add_corrected_todos(const storage::StorageRoot& root, std::string_view session_id,
                                           const std::filesystem::path& folder, const NoteLists& notes,
                                           std::vector<FileReplacement>& out, bool& unchanged) {
  // The bytes read here are dropped; the read only decides whether the meeting has a list to
  // correct.
  if (!QV_TRY(read_meeting_file(folder, "data/todos.json"))) return {};
  auto items = QV_TRY(todos::read_session_todos(root, session_id));
  for (auto& item : items) correct_item_text(item.description, notes, unchanged);
  // Serialization can fail, and it does so before anything is appended, so the JSON and Markdown
  // replacements are added together or not at all.
  out.push_back({folder / "data" / "todos.json", QV_TRY(todos::serialize_todo_list_pretty(items))});
  out.push_back({folder / "todos.md", todos::render_todos_markdown(items, notes.second)});
  return {};
}

namespace {

// The entries as the model writes them; a key left out takes its default.
core::Result<std::vector<workstream::LlmTodoEntry>> parse_action_items(std::string_view text) {
  auto tree = QV_TRY(core::parse_json_tree(text));
  auto value = QV_TRY(core::node_to_json(std::move(tree)));
  if (!value.is_array()) return std::unexpected(core::invalid_type(value, "a sequence"));
  const workstream::LlmTodoEntry defaults;
  for (auto& entry : value) {
    // Entries that are not objects get no defaults and are left for the typed read at the end to
    // judge. A key that is present keeps its value, even null.
    if (!entry.is_object()) continue;
    if (!entry.contains("task_type")) entry["task_type"] = defaults.task_type;
    if (!entry.contains("priority")) entry["priority"] = defaults.priority;
    if (!entry.contains("action_category")) entry["action_category"] = defaults.action_category;
    if (!entry.contains("target_files")) entry["target_files"] = core::Json::array();
    if (!entry.contains("utterances")) entry["utterances"] = core::Json::array();
  }
  return core::read_json<std::vector<workstream::LlmTodoEntry>>(value);
}

}  // namespace

storage::StorageStatus add_corrected_action_items(const std::filesystem::path& folder, const NoteLists& notes,
                                                  std::vector<FileReplacement>& out, bool& unchanged) {
  auto text = QV_TRY(read_meeting_file(folder, "data/all_action_items.json"));
  if (!text) return {};
  auto entries = parse_action_items(*text);
  if (!entries) return std::unexpected(storage::SessionStorageError::json(entries.error().message));
  for (auto& entry : *entries) {
    correct_item_text(entry.description, notes, unchanged);
    if (entry.notes) correct_item_text(*entry.notes, notes, unchanged);
  }
  auto written = workstream::serialize_llm_todo_entries(*entries);
  if (!written) return std::unexpected(storage::SessionStorageError::json(written.error().message));
  // The replacement is added last, so a parse or serialization failure leaves the list of
  // replacements as it was.
  out.push_back({folder / "data" / "all_action_items.json", std::move(*written)});
  return {};
}

}  // namespace quorvil::vocabulary_commands
