#include "workstream/plan_order.h"

#include <algorithm>
#include <utility>

#include "summary/passage_text.h"

namespace quorvil::workstream {

std::vector<KeyedEntry> entries_in_section_order(const LlmTodoPlan& plan) {
  std::vector<KeyedEntry> out;
  for (const auto& group : plan.unattached_files) {
    for (const auto& task : group.tasks) out.push_back({task, std::nullopt});
  }
  for (const auto& entry : plan.new_files) out.push_back({entry, std::nullopt});
  for (const auto& entry : plan.general) out.push_back({entry, std::nullopt});
  std::vector<std::pair<std::string, std::vector<const LlmTodoEntry*>>> named;
  for (const auto& group : plan.file_groups) {
    const std::string_view file = summary::trim_whitespace(group.file);
    if (file.empty()) {
      for (const auto& task : group.tasks) out.push_back({task, std::nullopt});
      continue;
    }
    auto merged = std::find_if(named.begin(), named.end(), [&](const auto& candidate) { return candidate.first == file; });
    if (merged == named.end()) {
      named.emplace_back(std::string(file), std::vector<const LlmTodoEntry*>{});
      merged = std::prev(named.end());
    }
    for (const auto& task : group.tasks) merged->second.push_back(&task);
  }
  for (const auto& [file, tasks] : named) {
    for (const LlmTodoEntry* task : tasks) out.push_back({*task, file});
  }
  return out;
}

}  // namespace quorvil::workstream
