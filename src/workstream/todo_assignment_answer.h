// What a model answers when asked which waiting to-do belongs to which attached file, and how
// its file texts are matched to the meeting's attached paths: exactly after separators are
// made the same, else by a file name that only one attached path has.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "todos/todo_item.h"

namespace quorvil::workstream {

struct RawAssignment {
  std::string todo_id;
  std::optional<std::string> file;  // null reads as absent

  friend bool operator==(const RawAssignment&, const RawAssignment&) = default;
};

// One candidate text read as an assignment answer: a JSON array of assignments (each an object
// with "todo_id" and "file", other keys ignored, or a two-element array in that order), or an
// object whose "assignments" key holds one (missing: no assignments). None when it is not one:
// a missing "todo_id", a key given twice, a wrong type or anything but white space after it.
std::optional<std::vector<RawAssignment>> read_assignment_candidate(std::string_view text);

// The first of the answer trimmed, its first fenced JSON block and its first JSON object that
// reads as an assignment answer; no assignments when none does.
std::vector<RawAssignment> read_assignment_answer(std::string_view answer);

// The meeting's attached paths as the model's file texts are matched against them: the first
// that equals the text with every "\" made "/" on both sides, else the only one whose final
// component equals the text's ignoring ASCII case. None for a blank text, no match or a name
// that several paths share.
class AttachedPaths {
 public:
  explicit AttachedPaths(const std::vector<std::string>& paths);
  std::optional<std::size_t> match(std::string_view file) const;

 private:
  std::vector<std::string> m_slashed;
  std::vector<std::string> m_names;  // final components in lower case
};

// Each assignment whose file matches an attached path attaches the first to-do of its id there
// (the path as stored), when that to-do is pending and waits for a file. Answers how many.
std::size_t apply_todo_assignments(std::vector<todos::IpcTodoItem>& todos, const std::vector<RawAssignment>& assignments,
                                   const std::vector<std::string>& context_paths);

// "- id: <id> | task: <description> | document mentioned: <group key or (unnamed)> | type:
// <PPT, DOC, Excel, CODE or General>" and a line break, for every to-do waiting for a file.
std::string waiting_todo_lines(const std::vector<todos::IpcTodoItem>& todos);

// The prompt used when the assignment document cannot be loaded or fills to nothing.
std::string built_in_assignment_prompt(std::string_view todo_lines, std::string_view files_text);

}  // namespace quorvil::workstream
