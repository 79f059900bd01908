#include "todo_commands/execute_todo_prompt.h"

#include <algorithm>
#include <set>

#include "core/log.h"
#include "core/text.h"
#include "todo_commands/target_backups.h"
#include "todo_commands/todo_batch_texts.h"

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

// Every to-do of the meeting with its status marker; "→" for those being executed.
std::string status_marker_list(const std::vector<todos::IpcTodoItem>& all, const std::set<std::string>& executing) {
  std::vector<std::string> lines;
  for (const auto& other : all) {
    auto marker = executing.contains(other.id) ? std::string_view("→") : todo_status_marker(other.status);
    lines.push_back(std::string(marker) + " " + other.description);
  }
  return join(lines, "\n");
}

std::string composite_of(const std::vector<std::string>& sections) {
  auto joined = join(sections, kPromptSectionSeparator);
  auto composite = render_prompt_section(kComposite, {{"sections_joined", joined}});
  return composite.empty() ? joined : composite;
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

namespace {

// Appends a section's text unless its template renders empty.
void add_section(std::vector<std::string>& sections, const PromptSection& section,
                 const templates::PromptVars& values) {
  auto text = render_prompt_section(section, values);
  if (!text.empty()) sections.push_back(std::move(text));
}

// The sections every execution prompt opens with: the meeting's summary, the meeting's to-dos
// with those being executed marked, the session's folders and the file rules.
template <typename Inputs>
std::vector<std::string> opening_sections(const Inputs& inputs, const std::set<std::string>& executing) {
  std::vector<std::string> sections;
  if (inputs.summary) add_section(sections, kMeetingContextSection, {{"meeting_summary", *inputs.summary}});
  if (inputs.all_todos != nullptr && inputs.all_todos->size() >= 2) {
    add_section(sections, kAllTasksSection,
                {{"todo_list_with_status_markers", status_marker_list(*inputs.all_todos, executing)}});
  }
  add_section(sections, kSessionPathsSection,
              {{"session_dir", inputs.session_dir},
               {"backup_dir", inputs.backup_dir},
               {"output_dir", inputs.output_dir}});
  add_section(sections, kFileOperationRulesSection, {});
  return sections;
}

}  // namespace

std::string build_execute_todo_prompt(const ExecuteTodoPromptInputs& inputs) {
  const auto& todo = *inputs.todo;
  std::vector<std::string> sections = opening_sections(inputs, {todo.id});
  if (needs_presentation_notes(todo.task_type == todos::TaskType::Ppt, inputs.staged_targets)) {
    add_section(sections, kPptxNotesSection, {{"todo_for_notes", one_line(todo.description)}});
  }
  if (inputs.skill_instructions && !inputs.skill_instructions->empty()) sections.push_back(*inputs.skill_instructions);
  if (inputs.staged_targets.empty()) {
    add_section(sections, kTaskSectionNoTargets, {{"todo_description", todo.description}});
  } else {
    std::vector<std::string> bullets;
    for (const auto& target : inputs.staged_targets) bullets.push_back("- " + target);
    add_section(sections, kTaskSectionWithTargets,
                {{"todo_description", todo.description}, {"target_file_bullets", join(bullets, "\n")}});
  }
  return composite_of(sections);
}

std::string build_batched_todos_prompt(const BatchedTodosPromptInputs& inputs) {
  const auto& batch = *inputs.batch;
  std::set<std::string> executing;
  for (const auto& todo : batch) executing.insert(todo.id);
  std::vector<std::string> sections = opening_sections(inputs, executing);
  const std::vector<std::string> targets{inputs.staged_target};
  const bool notes = std::ranges::any_of(
      batch, [&](const auto& todo) { return needs_presentation_notes(todo.task_type == todos::TaskType::Ppt, targets); });
  if (notes) add_section(sections, kBatchPptxNotesSection, {});
  if (inputs.skill_instructions && !inputs.skill_instructions->empty()) {
    sections.push_back(*inputs.skill_instructions);
    add_section(sections, kBatchPipelineHint, {});
  }
  add_section(sections, kBatchTaskSection,
              {{"todo_count", std::to_string(batch.size())},
               {"target_file", inputs.staged_target},
               {"todo_list_with_ids", format_todo_list_with_ids(batch)}});
  return composite_of(sections);
}

std::string build_batch_repair_prompt(const std::string& staged_target,
                                      const std::vector<todos::IpcTodoItem>& unreported) {
  return render_prompt_section(kBatchRepairPrompt,
                               {{"target_file", staged_target}, {"todo_list_with_ids", repair_todo_list(unreported)}});
}

}  // namespace quorvil::todo_commands
