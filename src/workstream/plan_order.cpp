/*
 * Flattens a plan into one list of to-do copies, each with the key of its file group if it has
 * one. Entries without a key are written straight to the output, while named file groups are
 * collected first and appended at the end.
 */
#include "workstream/plan_order.h"

#include <algorithm>
#include <utility>

#include "summary/passage_text.h"
#include "workstream/group_index.h"

namespace quorvil::workstream {

std::vector<KeyedEntry> entries_in_section_order(const LlmTodoPlan& plan) {
  std::vector<KeyedEntry> out;
  for (const auto& group : plan.unattached_files) {
    for (const auto& task : group.tasks) out.push_back({task, std::nullopt});
  }
  for (const auto& entry : plan.new_files) out.push_back({entry, std::nullopt});
  for (const auto& entry : plan.general) out.push_back({entry, std::nullopt});
  std::vector<std::pair<std::string, std::vector<const LlmTodoEntry*>>> named;
  GroupIndex<std::string_view> names;
  for (const auto& group : plan.file_groups) {
    // Groups "a.md", "b.md" and " a.md " give two keys, with the third group's tasks placed after
    // the first's. A blank name gives no key.
    const std::string_view file = summary::trim_whitespace(group.file);
    if (file.empty()) {
      for (const auto& task : group.tasks) out.push_back({task, std::nullopt});
      continue;
    }
    // The index's keys view the plan's own strings, not those in named, which may move as it
    // grows.
    const auto [at, is_new] = names.position(file, named.size());
    if (is_new) named.emplace_back(std::string(file), std::vector<const LlmTodoEntry*>{});
    for (const auto& task : group.tasks) named[at].second.push_back(&task);
  }
  for (const auto& [file, tasks] : named) {
    for (const LlmTodoEntry* task : tasks) out.push_back({*task, file});
  }
  return out;
}

}  // namespace quorvil::workstream
