// The order in which the summary lists a plan's to-dos, for its action items and their
// citations alike: documents still to be found, new files and general tasks first, then the
// file to-dos by file (groups of one trimmed file name merged, in order of first use).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "workstream/todo_plan.h"

namespace quorvil::workstream {

struct KeyedEntry {
  LlmTodoEntry entry;
  std::optional<std::string> group_key;  // the trimmed file name of a file group's to-do
};

std::vector<KeyedEntry> entries_in_section_order(const LlmTodoPlan& plan);

}  // namespace quorvil::workstream
