/*
 * Converts stored to-dos back into the entry form that models and the summary use. Each to-do
 * becomes an entry with bare file names, then goes either to an unattached group, keyed by its
 * document hint, or to a flat list that plan_from_entries arranges. The assignee and bullet
 * functions work on such entries: the first gives a name fit to show or none, and the second takes
 * that result as a separate argument.
 */
#include "workstream/todo_entries.h"

#include <algorithm>
#include <iterator>

#include "core/text.h"
#include "summary/passage_text.h"
#include "summary/speaker_labels.h"
#include "summary/summary_corrections.h"
#include "workstream/group_index.h"

namespace quorvil::workstream {
namespace {

std::string bare_file_name(const std::string& path) {
  const auto separator = path.find_last_of("/\\");
  if (separator == std::string::npos) return path;
  std::string name = path.substr(separator + 1);
  // A path that ends in a separator has no name after it, so "a/b/" is returned whole and not as
  // an empty string.
  return name.empty() ? path : name;
}

std::vector<std::string> bare_file_names(const std::vector<std::string>& paths) {
  std::vector<std::string> names;
  names.reserve(paths.size());
  for (const auto& path : paths) names.push_back(bare_file_name(path));
  return names;
}

LlmTodoEntry entry_of(const todos::IpcTodoItem& todo) {
  LlmTodoEntry entry;
  entry.description = todo.description;
  if (todo.action_item_notes) {
    const std::string suffix = " - " + *todo.action_item_notes;
    if (entry.description.ends_with(suffix)) {
      entry.description.resize(entry.description.size() - suffix.size());
      entry.notes = todo.action_item_notes;
    }
  }
  entry.task_type = std::string(task_type_display_name(todo.task_type));
  if (todo.target_files) entry.target_files = bare_file_names(*todo.target_files);
  entry.assignee = todo.assignee;
  entry.topic = todo.action_item_topic;
  entry.utterances = todo.utterances;
  return entry;
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_placeholder_assignee(std::string_view name) {
  const std::string lowered = core::to_lower_ascii(name);
  const std::string_view view = lowered;
  if (view == "unknown" || view == "unknown speaker") return true;
  // Both "speaker_" and "speaker " are 8 characters long, so the rest starts at 8 in either case.
  // "Speaker 12" is a placeholder, while "Speaker 12b" is kept as a name.
  if (view.starts_with("speaker_") && all_digits(view.substr(8))) return true;
  return view.starts_with("speaker ") && all_digits(view.substr(8));
}

}  // namespace

// These names go into the entries as well as into the lines of waiting_todo_lines, so a changed
// text reaches both.
std::string_view task_type_display_name(todos::TaskType type) {
  switch (type) {
    case todos::TaskType::Ppt: return "PPT";
    case todos::TaskType::Doc: return "DOC";
    case todos::TaskType::Excel: return "Excel";
    case todos::TaskType::Code: return "CODE";
    case todos::TaskType::General: return "General";
  }
  return "General";
}

LlmTodoPlan todos_to_llm_entries(const std::vector<todos::IpcTodoItem>& todos, const std::vector<LlmTodoEntry>& extra) {
  std::vector<LlmUnattachedGroup> unattached;
  GroupIndex<std::string> hints;
  std::vector<LlmTodoEntry> flat;
  for (const auto& todo : todos) {
    LlmTodoEntry entry = entry_of(todo);
    if (todo.attribution != todos::TodoAttribution::NeedsFile) {
      flat.push_back(std::move(entry));
      continue;
    }
    const std::string hint = todo.group_key.value_or("");
    // The current size is the index a new group will get, so it has to be passed before the push.
    // Hints "budget", "plan", "budget" give the positions 0, 1, 0, and groups keep the order of
    // first appearance. To-dos without a hint share the group of the empty text.
    const auto [at, is_new] = hints.position(hint, unattached.size());
    if (is_new) unattached.push_back(LlmUnattachedGroup{hint, {}});
    unattached[at].tasks.push_back(std::move(entry));
  }
  for (const auto& entry : extra) {
    LlmTodoEntry copy = entry;
    copy.target_files = bare_file_names(entry.target_files);
    flat.push_back(std::move(copy));
  }
  LlmTodoPlan plan = plan_from_entries(flat);
  // Set after plan_from_entries, which is given only the flat entries and knows nothing of these
  // groups.
  plan.unattached_files = std::move(unattached);
  return plan;
}

// Space is trimmed first so that it cannot hide a leading "@", and the placeholder test comes
// after the "@" is gone: " @Speaker 3" gives none.
std::optional<std::string> assignee_display_name(const LlmTodoEntry& entry) {
  if (!entry.assignee) return std::nullopt;
  std::string_view name = summary::trim_whitespace(*entry.assignee);
  while (name.starts_with('@')) name.remove_prefix(1);
  auto valid = summary::validate_speaker_name(name);
  if (!valid || is_placeholder_assignee(*valid)) return std::nullopt;
  return std::move(*valid);
}

std::string todo_bullet_text(const LlmTodoEntry& entry, const std::optional<std::string>& assignee) {
  std::string out = entry.description;
  if (entry.notes) {
    const std::string notes = summary::fold_whitespace(*entry.notes);
    // Notes are tested after folding, so notes of white space alone add no empty brackets. With
    // the notes "by Friday" and the assignee "Ana", "Send deck" becomes "Send deck (by Friday)
    // @Ana".
    if (!notes.empty()) {
      out += " (";
      out += notes;
      out += ")";
    }
  }
  if (assignee) {
    out += " @";
    out += summary::escape_markdown_text(*assignee);
  }
  return out;
}

}  // namespace quorvil::workstream
