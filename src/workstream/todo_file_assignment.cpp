/*
 * Gives newly attached files to to-dos that wait for one and stores the list when anything was
 * bound. The entry coroutine picks one arm: a single path that passes the rule is bound without a
 * model call, while other new paths go into a prompt whose answer is applied to the same list.
 * Both ways change the input's to-do vector in place and report a count. Only a count above zero
 * leads to saving, publishing and sending, after which the vector moves into the result.
 */
#include "workstream/todo_file_assignment.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "core/log.h"
#include "core/text.h"
#include "meeting_vocabulary/correction_job.h"
#include "todos/todo_events.h"
#include "todos/todo_groups.h"
#include "todos/todo_list_artifact.h"
#include "workstream/context_section.h"
#include "workstream/prompt_template_use.h"
#include "workstream/todo_assignment_answer.h"

namespace quorvil::workstream {
namespace {

constexpr std::string_view kAssignmentLog = "quorvil::workstream";

using todos::IpcTodoItem;

bool waits_for_file(const IpcTodoItem& todo) { return todo.attribution == todos::TodoAttribution::NeedsFile; }
// Narrower than waits_for_file, which ignores the status. The rule binds only pending to-dos,
// while the model arm opens as soon as one to-do of any status needs a file.
bool bindable(const IpcTodoItem& todo) { return waits_for_file(todo) && todo.status == todos::TodoStatus::Pending; }

// The lower-case text after the last "." of the final component; none for "..", a name whose
// only dot comes first, a name without a dot, or a path without a final component.
std::optional<std::string> binding_extension(std::string_view path) {
  const auto name = context_file_name(path);
  if (name.empty() || name == "..") return std::nullopt;
  // "Plan.v2.DOCX" gives "docx" and ".env" gives none. "notes." gives an empty string, which is a
  // value but matches no accepted list.
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return core::to_lower_ascii(std::string_view(name).substr(dot + 1));
}

// Code and general to-dos take any path, even one without an extension. The other types compare
// exactly, which works because binding_extension has already lowered the case.
bool type_suits(todos::TaskType type, const std::optional<std::string>& extension) {
  auto is_one_of = [&extension](std::initializer_list<std::string_view> accepted) {
    return extension && std::find(accepted.begin(), accepted.end(), *extension) != accepted.end();
  };
  switch (type) {
    case todos::TaskType::Code:
    case todos::TaskType::General: return true;
    case todos::TaskType::Ppt: return is_one_of({"ppt", "pptx"});
    case todos::TaskType::Doc: return is_one_of({"doc", "docx", "pdf"});
    case todos::TaskType::Excel: return is_one_of({"xls", "xlsx", "csv"});
  }
  return false;
}

// Whether the bindable to-dos name at most one document (an absent key counts as "").
bool one_document_named(const std::vector<IpcTodoItem>& todos) {
  std::vector<std::string> keys;
  for (const auto& todo : todos) {
    // A to-do without a key beside one with the key "Budget" makes two keys, so the rule is
    // refused. With no bindable to-do there are no keys and the answer is true.
    if (bindable(todo)) keys.push_back(todo.group_key.value_or(""));
  }
  // std::unique drops only neighbouring duplicates, so the keys must be sorted first.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys.size() <= 1;
}

// The cast is needed because std::isalnum has undefined behaviour for a negative char value other
// than EOF.
bool is_word_character(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Whether `word` stands in `text` (both lower-case) with no letter or digit right before or after.
bool contains_word(std::string_view text, std::string_view word) {
  if (word.empty()) return false;
  // The search resumes one character further after a failed hit: "plan" in "planning the plan" is
  // refused at 0, where "n" follows, and accepted at 13, where the text ends.
  for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const auto end = at + word.size();
    const bool starts = at == 0 || !is_word_character(text[at - 1]);
    const bool ends = end == text.size() || !is_word_character(text[end]);
    if (starts && ends) return true;
  }
  return false;
}

// Whether the to-do's description or document names the file, by its whole name or its name
// without the extension.
bool names_file(const IpcTodoItem& todo, std::string_view path) {
  const auto name = core::to_lower_ascii(context_file_name(path));
  const auto dot = name.rfind('.');
  // "team list.docx" gives the stem "team list". A name whose only dot comes first keeps its whole
  // text, since cutting there would leave nothing to look for.
  const auto stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  for (const auto& text : {todo.description, todo.group_key.value_or("")}) {
    const auto lowered = core::to_lower_ascii(text);
    if (contains_word(lowered, name) || contains_word(lowered, stem)) return true;
  }
  return false;
}

std::string assignment_prompt(const TodoFileAssignmentInput& input) {
  const auto todo_lines = waiting_todo_lines(input.todos);
  const auto files_text = build_parsed_context_section(
      input.parsed_files, unparsed_context_paths(input.context_paths, input.parsed_files), "");
  auto filled = render_workstream_prompt(kTodoFileAssignmentPromptName,
                                         {{"unbound_todos", todo_lines}, {"attached_files", files_text}});
  // A template that cannot be rendered or renders to nothing gives way to the built-in prompt,
  // filled with the same two blocks.
  if (filled && !filled->empty()) return std::move(*filled);
  return built_in_assignment_prompt(todo_lines, files_text);
}

core::Task<std::size_t> model_assignment(TodoFileAssignmentInput& input) {
  auto exchange = meeting_vocabulary::agent_correction_exchange(input.service, input.agent_session_id);
  auto reply = co_await exchange(assignment_prompt(input));
  std::optional<std::string> failure;
  // The exchange can fail as a call or return a turn marked Failed whose text is the reason. Both
  // end in a count of 0 with the list untouched, so the caller stores nothing and reports no
  // error.
  if (!reply) failure = reply.error().message;
  else if (reply->kind == meeting_vocabulary::CorrectionTurn::Kind::Failed) failure = reply->text;
  if (failure) {
    core::log::warn(kAssignmentLog, fmt::format("[dev-499] assignment call failed: {}", *failure));
    co_return 0;
  }
  co_return apply_todo_assignments(input.todos, read_assignment_answer(reply->text), input.context_paths);
}

// The list stored, then published as the artifact and, for the active meeting, sent to the
// front end. Answers the store's failure text.
core::Task<std::optional<std::string>> store_bound_todos(TodoFileAssignmentInput& input) {
  auto saved = co_await input.manager.update_session_todos(input.session_id, input.todos);
  // Returning here keeps an unsaved list from being published or shown. The results of the later
  // publishing and sending are dropped, so only a store failure reaches the caller.
  if (!saved) {
    const auto text = saved.error().message();
    core::log::warn(kAssignmentLog, fmt::format("[dev-499] attach bind persist failed: {}", text));
    co_return text;
  }
  core::Json payload = core::Json::object();
  payload["todos"] = todos::todo_items_to_json(input.todos);
  auto publish = [&input, &payload] {
    return todos::publish_todo_list_artifact(input.session_id, payload, input.app, kAttachBindSource);
  };
  (void)co_await input.manager.runtime().run_blocking(std::move(publish));
  const auto active = co_await input.manager.current_session_id();
  if (active == input.session_id) (void)todos::emit_todo_list(input.app, input.todos);
  co_return std::nullopt;
}

}  // namespace

bool binds_by_rule(const std::vector<IpcTodoItem>& todos, const std::string& path) {
  if (!one_document_named(todos)) return false;
  return std::all_of(todos.begin(), todos.end(), [&path](const IpcTodoItem& todo) {
    // A to-do passes if it is not bindable, has a blank key, or names the file. The key "Team
    // list" passes for "Team list.docx" through the stem.
    return !bindable(todo) || core::trim(todo.group_key.value_or("")).empty() || names_file(todo, path);
  });
}

std::size_t bind_single_file_todos(std::vector<IpcTodoItem>& todos, const std::string& path) {
  const auto extension = binding_extension(path);
  std::size_t bound = 0;
  for (auto& todo : todos) {
    // To-dos of an unsuitable type keep waiting: "budget.csv" is bound to Excel and general to-dos
    // but not to a Ppt one.
    if (!bindable(todo) || !type_suits(todo.task_type, extension)) continue;
    todos::bind_todo_to_file(todo, path);
    ++bound;
  }
  return bound;
}

core::Task<TodoFileAssignment> assign_todo_files(TodoFileAssignmentInput input) {
  TodoFileAssignment result;
  result.arm = "no_new_paths";
  // The size test must come first, because front() on an empty vector is undefined.
  if (input.new_paths.size() == 1 && binds_by_rule(input.todos, input.new_paths.front())) {
    result.arm = "single_file_code_bind";
    result.bound_count = bind_single_file_todos(input.todos, input.new_paths.front());
  } else if (!input.new_paths.empty()) {
    // Without a waiting to-do the model is not called at all.
    if (std::none_of(input.todos.begin(), input.todos.end(), waits_for_file)) {
      result.arm = "no_locked_groups";
    } else {
      result.arm = "model_assignment";
      result.bound_count = co_await model_assignment(input);
    }
  }
  core::log::info(kAssignmentLog, fmt::format("[dev-499] attach bind arm={} bound_count={} session={}", result.arm,
                                              result.bound_count, input.session_id));
  if (result.bound_count > 0) result.error = co_await store_bound_todos(input);
  result.todos = std::move(input.todos);
  co_return result;
}

}  // namespace quorvil::workstream
