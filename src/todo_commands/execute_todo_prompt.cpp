#include "todo_commands/execute_todo_prompt.h"

#include <algorithm>

#include "core/log.h"
#include "core/text.h"
#include "todo_commands/target_backups.h"

namespace quorvil::todo_commands {

namespace {

std::string join(const std::vector<std::string>& lines, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += separator;
    joined += lines[i];
  }
  return joined;
}

std::string one_line(std::string_view text) {
  std::string flat(text);
  std::ranges::replace(flat, '\n', ' ');
  return std::string(core::trim(flat));
}

}  // namespace

std::string render_prompt_section(const PromptSection& section, const templates::PromptVars& values) {
  if (auto rendered = templates::render_prompt_template_vars(section.file_name, values)) {
    if (!core::trim(*rendered).empty()) return *rendered;
  }
  core::log::warn("prompt_templates",
                  "packaged template missing or invalid, using embedded copy: " + std::string(section.file_name));
  if (auto embedded = templates::render_prompt_template(section.embedded, values)) return *embedded;
  core::log::error("prompt_templates",
                   "embedded copy is unusable too, section omitted: " + std::string(section.file_name));
  return {};
}

std::string_view todo_status_marker(todos::TodoStatus status) {
  switch (status) {
    case todos::TodoStatus::Pending: return "○";
    case todos::TodoStatus::Executing: return "⧖";
    case todos::TodoStatus::Completed: return "✓";
    case todos::TodoStatus::Failed: return "✗";
    case todos::TodoStatus::Skipped: return "−";
  }
  return "○";
}

std::string build_execute_todo_prompt(const ExecuteTodoPromptInputs& inputs) {
  const auto& todo = *inputs.todo;
  std::vector<std::string> sections;
  auto add = [&](const PromptSection& section, const templates::PromptVars& values) {
    auto text = render_prompt_section(section, values);
    if (!text.empty()) sections.push_back(std::move(text));
  };
  if (inputs.summary) add(kMeetingContextSection, {{"meeting_summary", *inputs.summary}});
  if (inputs.all_todos != nullptr && inputs.all_todos->size() >= 2) {
    std::vector<std::string> lines;
    for (const auto& other : *inputs.all_todos) {
      auto marker = other.id == todo.id ? std::string_view("→") : todo_status_marker(other.status);
      lines.push_back(std::string(marker) + " " + other.description);
    }
    add(kAllTasksSection, {{"todo_list_with_status_markers", join(lines, "\n")}});
  }
  add(kSessionPathsSection,
      {{"session_dir", inputs.session_dir}, {"backup_dir", inputs.backup_dir}, {"output_dir", inputs.output_dir}});
  add(kFileOperationRulesSection, {});
  if (needs_presentation_notes(todo.task_type == todos::TaskType::Ppt, inputs.staged_targets)) {
    add(kPptxNotesSection, {{"todo_for_notes", one_line(todo.description)}});
  }
  if (inputs.skill_instructions && !inputs.skill_instructions->empty()) sections.push_back(*inputs.skill_instructions);
  if (inputs.staged_targets.empty()) {
    add(kTaskSectionNoTargets, {{"todo_description", todo.description}});
  } else {
    std::vector<std::string> bullets;
    for (const auto& target : inputs.staged_targets) bullets.push_back("- " + target);
    add(kTaskSectionWithTargets, {{"todo_description", todo.description}, {"target_file_bullets", join(bullets, "\n")}});
  }
  auto joined = join(sections, kPromptSectionSeparator);
  auto composite = render_prompt_section(kComposite, {{"sections_joined", joined}});
  return composite.empty() ? joined : composite;
}

}  // namespace quorvil::todo_commands
