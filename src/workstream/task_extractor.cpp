/*
 * Turns a transcript into to-do items by one exchange with the agent. The transcript is placed in
 * a prompt, sent through the injected function, and the reply is tried against several JSON
 * shapes, from the strictest to the loosest. A failed exchange and an unreadable reply give
 * different error kinds, so callers can tell them apart.
 */
#include "workstream/task_extractor.h"

#include "core/json_tree.h"
#include "core/text.h"
#include "templates/prompt_templates.h"
#include "workstream/json_candidates.h"
#include "workstream/prompt_template_use.h"

namespace quorvil::workstream {
namespace {

// A syntax error and a rejected item both become nullopt, which tells read_task_answer to try its
// next reading; the reader's own message is dropped.
std::optional<std::vector<TodoItem>> items_of_array_text(std::string_view text) {
  auto node = core::parse_json_tree(text);
  if (!node) return std::nullopt;
  auto items = read_todo_items(*node);
  if (!items) return std::nullopt;
  return std::move(*items);
}

std::optional<std::vector<TodoItem>> items_under_tasks_key(std::string_view text) {
  auto node = core::parse_json_tree(text);
  if (!node || node->kind != core::JsonNode::Kind::Object) return std::nullopt;
  static constexpr std::array<std::string_view, 1> kKeys = {"tasks"};
  auto found = core::record_members(*node, "TaskList", kKeys, core::UnknownMembers::Skipped);
  // A missing "tasks" key, or one that holds something other than an array, counts as no reading
  // at all and not as an empty list.
  if (!found || !(*found)[0] || (*found)[0]->kind != core::JsonNode::Kind::Array) return std::nullopt;
  auto items = read_todo_items(*(*found)[0]);
  if (!items) return std::nullopt;
  return std::move(*items);
}

}  // namespace

std::string TaskExtractorError::display() const {
  return (kind == Kind::AgentService ? "Agent service error: " : "Parsing failed: ") + detail;
}

std::string task_extractor_prompt(std::string_view transcript) {
  auto prompt = render_workstream_prompt(kTaskExtractorPromptName, {{"transcript", std::string(transcript)}});
  return prompt ? std::move(*prompt) : std::string(transcript);
}

// The order matters: for "Result: [...]" the whole text is not JSON, and without a fenced block
// the balanced array is what gets read. The object form comes last and parses the whole answer, so
// text around the object makes it fail.
std::optional<std::vector<TodoItem>> read_task_answer(std::string_view answer) {
  if (auto items = items_of_array_text(answer)) return items;
  if (auto block = first_fenced_json_block(answer)) {
    if (auto items = items_of_array_text(*block)) return items;
  }
  if (auto array = first_json_array(answer)) {
    if (auto items = items_of_array_text(*array)) return items;
  }
  return items_under_tasks_key(answer);
}

core::Task<std::expected<std::vector<TodoItem>, TaskExtractorError>> TaskExtractor::extract_tasks(
    std::string transcript) const {
  using Answer = std::expected<std::vector<TodoItem>, TaskExtractorError>;
  // `Answer{}` holds an empty vector, so a blank transcript is a success with no tasks, not an
  // error. Trimming is only for this test; the prompt gets the transcript unchanged.
  if (core::trim(transcript).empty()) co_return Answer{};
  auto reply = co_await m_send(task_extractor_prompt(transcript));
  if (!reply) co_return std::unexpected(TaskExtractorError{TaskExtractorError::Kind::AgentService, reply.error().message});
  auto items = read_task_answer(*reply);
  if (!items) co_return std::unexpected(TaskExtractorError{TaskExtractorError::Kind::ParsingFailed, std::string(kTaskArrayNotFound)});
  co_return std::move(*items);
}

}  // namespace quorvil::workstream
