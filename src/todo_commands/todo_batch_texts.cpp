/*
 * Builds the texts for a batch of to-dos and keeps track of which have reported. Streamed markers
 * are added to BatchMarkers as they arrive, and the final reply's markers afterwards, because the
 * reply counts just for ids that have none yet. unreported_batch_todos then picks the to-dos left
 * over, and repair_todo_list words them for the corrective turn.
 */
#include "todo_commands/todo_batch_texts.h"

#include <fmt/format.h>

#include <algorithm>

#include "todos/attached_file_target.h"

namespace quorvil::todo_commands {

std::string format_todo_list_with_ids(const std::vector<todos::IpcTodoItem>& todos) {
  std::string out;
  for (std::size_t i = 0; i < todos.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += fmt::format("{}. [todo_id: {}] {}", i + 1, todos[i].id, todos[i].description);
  }
  return out;
}

std::string unchanged_target_message(std::string_view target) {
  std::string name = todos::path_file_name(target);
  // When the path yields no file name the whole target is shown, so the sentence keeps its
  // subject.
  if (name.empty()) name = std::string(target);
  return fmt::format("{} was not modified \u2014 the edit did not reach the file.", name);
}

std::string normalize_agent_run_error(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kSpace);
  // Trimmed for the comparison alone. In " Run cancelled\n" the first kept byte is 1 and the last
  // 13, so the length is 13 - 1 + 1 = 13. Text of nothing but white space has no first position
  // and must not reach substr.
  const std::string_view trimmed =
      first == std::string_view::npos ? std::string_view() : text.substr(first, text.find_last_not_of(kSpace) - first + 1);
  if (trimmed == "Run cancelled") return "Agent run failed: " + std::string(text);
  return std::string(text);
}

bool marker_completed(const agent::TodoProgressUpdate& marker) { return marker.status == "completed"; }

// The set folds repeated ids into one; its transparent comparison lets in_batch look up a
// string_view without building a string.
BatchMarkers::BatchMarkers(const std::vector<std::string>& batch_ids) : m_batch(batch_ids.begin(), batch_ids.end()) {}

bool BatchMarkers::in_batch(std::string_view id) const { return m_batch.contains(id); }

bool BatchMarkers::has_marker(std::string_view id) const {
  return std::ranges::any_of(m_collected, [&](const auto& marker) { return marker.id == id; });
}

// Several markers for one id are all kept, since a to-do may report more than once while the turn
// runs. The status is not looked at.
bool BatchMarkers::accept_streamed(agent::TodoProgressUpdate marker) {
  if (!in_batch(marker.id)) return false;
  m_collected.push_back(std::move(marker));
  return true;
}

std::vector<agent::TodoProgressUpdate> BatchMarkers::accept_reply(const std::vector<agent::TodoProgressUpdate>& reply) {
  std::vector<agent::TodoProgressUpdate> accepted;
  for (const auto& marker : reply) {
    // has_marker sees the markers from before this reply, because accepted ones are added after
    // the loop. With a marker collected for "a", a reply of a, b, b yields both of b and none of
    // a. Inserting inside the loop would drop the second b.
    if (in_batch(marker.id) && !has_marker(marker.id)) accepted.push_back(marker);
  }
  m_collected.insert(m_collected.end(), accepted.begin(), accepted.end());
  return accepted;
}

std::vector<todos::IpcTodoItem> unreported_batch_todos(const std::vector<todos::IpcTodoItem>& batch,
                                                       const BatchMarkers& markers) {
  std::vector<todos::IpcTodoItem> unreported;
  for (const auto& todo : batch) {
    // A marker of any status counts as a report, so a to-do whose marker is not "completed" is
    // left out here too.
    if (!markers.has_marker(todo.id)) unreported.push_back(todo);
  }
  return unreported;
}

std::string repair_todo_list(const std::vector<todos::IpcTodoItem>& unreported) {
  if (unreported.empty()) return std::string(kEveryTaskReported);
  return format_todo_list_with_ids(unreported);
}

}  // namespace quorvil::todo_commands
