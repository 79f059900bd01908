// The prompt of one to-do execution: the meeting's summary, the list of its to-dos with
// markers, the meeting's folders, the file rules, the speaker-notes rules of a slide deck,
// the skills' instructions and the task with its target files, joined by rules and wrapped in
// the composite document.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "templates/prompt_templates.h"
#include "todo_commands/execute_todo_templates.h"
#include "todos/todo_item.h"

namespace quorvil::todo_commands {

inline constexpr std::string_view kPromptSectionSeparator = "\n\n---\n\n";

// The document of the prompts folder filled; when it is missing, invalid or renders blank, the
// compiled-in copy filled (with a warning); when that is unusable too, an empty text.
std::string render_prompt_section(const PromptSection& section, const templates::PromptVars& values);

// "→" for the to-do being executed; otherwise ○ pending, ⧖ executing, ✓ completed, ✗ failed,
// − skipped.
std::string_view todo_status_marker(todos::TodoStatus status);

struct ExecuteTodoPromptInputs {
  const todos::IpcTodoItem* todo = nullptr;
  const std::vector<todos::IpcTodoItem>* all_todos = nullptr;
  std::optional<std::string> summary;
  std::string session_dir;
  std::string backup_dir;
  std::string output_dir;
  std::vector<std::string> staged_targets;
  // The skills' instructions for the files, when there are any.
  std::optional<std::string> skill_instructions;
};

std::string build_execute_todo_prompt(const ExecuteTodoPromptInputs& inputs);

// The prompt of one turn over several to-dos that share one staged file.
struct BatchedTodosPromptInputs {
  const std::vector<todos::IpcTodoItem>* batch = nullptr;
  const std::vector<todos::IpcTodoItem>* all_todos = nullptr;
  std::optional<std::string> summary;
  std::string session_dir;
  std::string backup_dir;
  std::string output_dir;
  std::string staged_target;
  std::optional<std::string> skill_instructions;
};

std::string build_batched_todos_prompt(const BatchedTodosPromptInputs& inputs);

// The corrective turn's prompt: the target is unchanged; the to-dos still without a marker.
std::string build_batch_repair_prompt(const std::string& staged_target,
                                      const std::vector<todos::IpcTodoItem>& unreported);

}  // namespace quorvil::todo_commands
