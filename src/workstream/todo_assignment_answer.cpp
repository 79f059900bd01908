/*
 * Asks for and applies a model's pairing of waiting to-dos with attached files. The to-do lines
 * and the built-in prompt supply ids and files to the model, the readers turn its answer into raw
 * pairs, and AttachedPaths maps each file text to an index in the meeting's paths. The apply step
 * then changes the to-dos in place. Pairs that cannot be matched are skipped, so one bad file name
 * does not stop the others.
 */
#include "workstream/todo_assignment_answer.h"

#include <array>
#include <unordered_map>

#include <fmt/format.h>

#include "core/json_tree.h"
#include "core/text.h"
#include "todos/todo_groups.h"
#include "workstream/context_files.h"
#include "workstream/json_candidates.h"
#include "workstream/todo_entries.h"

namespace quorvil::workstream {
namespace {

using core::JsonNode;

core::Result<RawAssignment> read_assignment(const JsonNode& node) {
  static constexpr std::array<std::string_view, 2> kKeys = {"todo_id", "file"};
  std::vector<const JsonNode*> found(kKeys.size(), nullptr);
  if (node.kind == JsonNode::Kind::Array) {
    if (node.elements.size() != kKeys.size()) {
      return core::fail(fmt::format("invalid length {}, expected struct RawAssignment with 2 elements",
                                    node.elements.size()));
    }
    found = {&node.elements[0], &node.elements[1]};
  } else {
    found = QV_TRY(core::record_members(node, "RawAssignment", kKeys, core::UnknownMembers::Skipped));
  }
  QV_TRY(core::require_members(found, kKeys, 1));
  RawAssignment assignment;
  assignment.todo_id = QV_TRY(core::node_string(*found[0]));
  // A missing file and a null one both leave `file` empty, which apply_todo_assignments skips;
  // another wrong type fails the whole reading.
  if (found[1] && found[1]->kind != JsonNode::Kind::Null) assignment.file = QV_TRY(core::node_string(*found[1]));
  return assignment;
}

core::Result<std::vector<RawAssignment>> read_assignment_list(const JsonNode& node) {
  std::vector<RawAssignment> assignments;
  for (const auto& element : QV_TRY(core::node_array(node))) assignments.push_back(QV_TRY(read_assignment(element)));
  return assignments;
}

core::Result<std::vector<RawAssignment>> read_assignment_node(const JsonNode& node) {
  // A top-level array is taken as the list, never as a single pair: [["t1","a.docx"]] is one
  // assignment, while ["t1","a.docx"] is read as two separate elements.
  if (node.kind == JsonNode::Kind::Array) return read_assignment_list(node);
  static constexpr std::array<std::string_view, 1> kKeys = {"assignments"};
  auto found = QV_TRY(core::record_members(node, "AssignmentAnswer", kKeys, core::UnknownMembers::Skipped));
  // An object without the key is a successful empty answer. For {"note":1} read_assignment_answer
  // therefore stops at this candidate and does not try the later ones.
  if (!found[0]) return std::vector<RawAssignment>{};
  return read_assignment_list(*found[0]);
}

std::string with_forward_slashes(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// The final component, or the whole text when it has none.
std::string final_component_or_whole(std::string_view path) {
  auto name = context_file_name(path);
  return name.empty() ? std::string(path) : name;
}

}  // namespace

std::optional<std::vector<RawAssignment>> read_assignment_candidate(std::string_view text) {
  auto node = core::parse_json_tree(text);
  if (!node) return std::nullopt;
  auto assignments = read_assignment_node(*node);
  if (!assignments) return std::nullopt;
  return std::move(*assignments);
}

std::vector<RawAssignment> read_assignment_answer(std::string_view answer) {
  std::array<std::optional<std::string>, 3> candidates = {std::string(core::trim(answer)),
                                                          first_fenced_json_block(answer), first_json_object(answer)};
  for (const auto& candidate : candidates) {
    if (!candidate) continue;
    if (auto assignments = read_assignment_candidate(*candidate)) return std::move(*assignments);
  }
  return {};
}

// Both vectors keep the order and length of `paths`, so an index from match() is valid for the
// caller's own vector.
AttachedPaths::AttachedPaths(const std::vector<std::string>& paths) {
  m_slashed.reserve(paths.size());
  m_names.reserve(paths.size());
  for (const auto& path : paths) {
    m_slashed.push_back(with_forward_slashes(path));
    m_names.push_back(core::to_lower_ascii(final_component_or_whole(path)));
  }
}

// With the paths "C:\docs\Plan.docx" and "D:/old/plan.docx", the text "C:/docs/Plan.docx" gives 0
// in the exact pass. "PLAN.docx" equals neither path and fits both lowered names, so it gives
// none. The exact pass respects case and takes the first hit.
std::optional<std::size_t> AttachedPaths::match(std::string_view file) const {
  if (core::trim(file).empty()) return std::nullopt;
  const std::string wanted = with_forward_slashes(file);
  for (std::size_t i = 0; i < m_slashed.size(); ++i) {
    if (m_slashed[i] == wanted) return i;
  }
  const std::string name = core::to_lower_ascii(final_component_or_whole(wanted));
  std::optional<std::size_t> match;
  for (std::size_t i = 0; i < m_names.size(); ++i) {
    if (m_names[i] != name) continue;
    // A second hit makes the name ambiguous, and no file is chosen over a guess. The same path
    // attached twice also counts as two hits here.
    if (match) return std::nullopt;
    match = i;
  }
  return match;
}

std::size_t apply_todo_assignments(std::vector<todos::IpcTodoItem>& todos, const std::vector<RawAssignment>& assignments,
                                   const std::vector<std::string>& context_paths) {
  const AttachedPaths attached(context_paths);
  std::unordered_map<std::string_view, std::size_t> first_of_id;
  for (std::size_t i = 0; i < todos.size(); ++i) first_of_id.try_emplace(todos[i].id, i);
  std::size_t bound = 0;
  for (const auto& assignment : assignments) {
    if (!assignment.file) continue;
    const auto matched = attached.match(*assignment.file);
    if (!matched) continue;
    const auto found = first_of_id.find(assignment.todo_id);
    if (found == first_of_id.end()) continue;
    auto& todo = todos[found->second];
    // Tested for each assignment against the to-do's current state, so changes made earlier in
    // this loop count. If the first to-do of an id does not qualify, a later one with the same id
    // is not tried.
    if (todo.attribution != todos::TodoAttribution::NeedsFile || todo.status != todos::TodoStatus::Pending) continue;
    todos::bind_todo_to_file(todo, context_paths[*matched]);
    ++bound;
  }
  return bound;
}

std::string waiting_todo_lines(const std::vector<todos::IpcTodoItem>& todos) {
  std::string lines;
  for (const auto& todo : todos) {
    if (todo.attribution != todos::TodoAttribution::NeedsFile) continue;
    lines += fmt::format("- id: {} | task: {} | document mentioned: {} | type: {}\n", todo.id, todo.description,
                         todo.group_key.value_or("(unnamed)"), task_type_display_name(todo.task_type));
  }
  return lines;
}

std::string built_in_assignment_prompt(std::string_view todo_lines, std::string_view files_text) {
  return fmt::format(
      "Assign each to-do to one attached file. Return JSON {{\"assignments\":[{{\"todo_id\":\"...\",\"file\":\"...\"}}]}}"
      ".\n\nTo-dos:\n{}\n\nFiles:\n{}",
      todo_lines, files_text);
}

}  // namespace quorvil::workstream
