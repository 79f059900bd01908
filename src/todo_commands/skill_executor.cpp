/*
 * Runs one skill request through the agent and applies its answer to the target files.
 * execute_skill builds a prompt, races the first turn against a time limit, and tries the answer
 * first as whole file contents, then as an edit plan; when it holds neither, a second turn asks
 * for a plan. Paths are brought to canonical form and checked against the request's targets before
 * whole contents are written. Listeners get a start event and later one failure or completion
 * event, and trouble in applying an answer still ends in completion.
 */
#include "todo_commands/skill_executor.h"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <span>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "agent/agent_tasks.h"
#include "agent/task_folder.h"
#include "core/base64.h"
#include "core/json.h"
#include "core/sha256.h"
#include "core/text.h"
#include "templates/prompt_templates.h"
#include "todo_commands/todo_execution.h"
#include "todos/edit_plan.h"
#include "todos/file_backup.h"

namespace quorvil::todo_commands {
namespace {

namespace fs = std::filesystem;
using namespace boost::asio::experimental::awaitable_operators;
using todos::SkillError;
using todos::SkillErrorKind;

constexpr std::string_view kGenericTemplate = "skills-executor-generic.md";
constexpr std::string_view kFileEditTemplate = "skills-executor-file-edit.md";
constexpr std::string_view kRetryTemplate = "skills-executor-retry-editplan.md";

// The template filled, or the fallback: a template that cannot be loaded is told on standard
// error; one that fills to nothing gives the fallback silently.
std::string template_or_fallback(std::string_view name, const templates::PromptVars& vars, std::string fallback) {
  auto filled = templates::render_prompt_template_vars(name, vars);
  if (!filled) {
    std::fputs(fmt::format("[prompt_templates] missing or invalid template: {}\n", name).c_str(), stderr);
    return fallback;
  }
  return filled->empty() ? fallback : std::move(*filled);
}

// A list of texts as its debug form: ["a", "b"].
std::string files_debug_form(const std::vector<std::string>& items) {
  // JSON quoting escapes quotes and backslashes within an item, so a path cannot break the list's
  // form.
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i > 0 ? ", " : "") + core::Json(items[i]).dump();
  return out + "]";
}

// Puts each readable file into the prompt as its path and its bytes in Base64, which carries files
// that are not text as well. A file holding "Hi" gives "FILE_BASE64: SGk=". A file that cannot be
// read is left out without notice, though it stays an allowed target.
std::string files_block(const std::vector<std::string>& files) {
  std::string block;
  bool first = true;
  for (const std::string& file : files) {
    auto bytes = core::read_text_file(file);
    if (!bytes) continue;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
    // Each entry already ends in a line break, so this one makes a blank line between entries and
    // none before the first.
    if (!first) block += '\n';
    first = false;
    block += fmt::format("FILE_PATH: {}\nFILE_BASE64: {}\n", file, core::base64_encode(std::span(data, bytes->size())));
  }
  return block;
}

// Picks the template by whether there are target files. Without them the prompt carries the
// skill's description and the priority; with them it carries the skill's name, the task and the
// files' contents.
std::string build_prompt(const todos::Skill& skill, const SkillExecutionRequest& request) {
  const std::string& task = request.task_description;
  if (request.target_files.empty()) {
    // The list is empty on this branch, so the prompt shows "[]".
    const std::string files = files_debug_form(request.target_files);
    const std::string priority(skill_priority_name(request.priority));
    return template_or_fallback(kGenericTemplate,
                                {{"skill_name", skill.name},
                                 {"task_description", task},
                                 {"target_files_debug", files},
                                 {"priority_debug", priority},
                                 {"skill_description", skill.description}},
                                fmt::format("{}\nfiles: {}\npriority: {}\nskill: {}\n{}", task, files, priority,
                                            skill.name, skill.description));
  }
  const std::string block = files_block(request.target_files);
  return template_or_fallback(kFileEditTemplate,
                              {{"skill_name", skill.name}, {"task_description", task}, {"files_block", block}},
                              fmt::format("{}\n\n{}", task, block));
}

// Repeats the task with the target paths only, one per line; the contents are not sent again.
std::string retry_prompt(const SkillExecutionRequest& request) {
  std::string paths;
  for (std::size_t i = 0; i < request.target_files.size(); ++i) paths += (i > 0 ? "\n" : "") + request.target_files[i];
  return template_or_fallback(kRetryTemplate,
                              {{"task_description", request.task_description}, {"newline_joined_file_paths", paths}},
                              fmt::format("{}\n{}", request.task_description, paths));
}

std::unexpected<SkillError> skill_error(SkillErrorKind kind, std::string text) {
  return std::unexpected(SkillError{kind, std::move(text)});
}

// {"modifiedFiles":[...]} read from the answer; none when it holds no such non-empty list.
std::optional<std::vector<std::pair<std::string, std::string>>> modified_files_in(std::string_view answer) {
  // The whole answer is tried as JSON first. Only when that fails is the part from the first "{"
  // to the last "}" tried, which finds an object set in prose.
  const std::string text = todos::unfenced_answer(core::trim(answer));
  auto json = core::parse_json(text);
  if (!json) {
    const std::size_t open = text.find('{');
    const std::size_t close = text.rfind('}');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    // In `ok {"a":1}.` the braces are at 3 and 9, so 7 characters are cut out. Prose with braces
    // of its own widens the cut, which then fails to parse and gives none.
    json = core::parse_json(std::string_view(text).substr(open, close - open + 1));
    if (!json) return std::nullopt;
  }
  if (!json->is_object() || !json->contains("modifiedFiles")) return std::nullopt;
  const core::Json& entries = (*json)["modifiedFiles"];
  if (!entries.is_array() || entries.empty()) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> files;
  for (const core::Json& entry : entries) {
    // One malformed entry rejects the whole list, as does bad Base64 below, so a list is never
    // applied in part because of its form.
    if (!entry.is_object() || !entry.contains("path") || !entry["path"].is_string() || !entry.contains("contentBase64") ||
        !entry["contentBase64"].is_string()) {
      return std::nullopt;
    }
    auto bytes = core::base64_decode(entry["contentBase64"].get<std::string>());
    if (!bytes) return std::nullopt;
    files.emplace_back(entry["path"].get<std::string>(), std::string(bytes->begin(), bytes->end()));
  }
  return files;
}

// The canonical form of a path, or the path as written when it has none.
std::string canonical_or_written(const std::string& path) {
  // Both the targets and the answer's paths go through here, so different spellings of one
  // existing file compare equal. A path that does not exist is compared as text.
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  return ec ? path : canonical.string();
}

using TurnOutcome = agent::AgentResult<agent::AgentTaskResult>;

// The agent's answer, or the agent error; a turn the agent reports failed is an error too.
std::expected<std::string, agent::AgentError> answer_of(TurnOutcome outcome) {
  // A failure can come in two forms: no outcome at all, or an outcome whose status is failed or
  // cancelled. In the second the output becomes the error's text.
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  if (outcome->status == agent::TaskStatus::Failed || outcome->status == agent::TaskStatus::Cancelled) {
    return std::unexpected(agent::AgentError{agent::AgentError::Kind::TaskExecutionFailed, outcome->output});
  }
  return std::move(outcome->output);
}

// The written files of the first plan in `answer` that applies; none otherwise.
std::optional<std::vector<std::string>> applied_plan(std::string_view answer, const std::vector<std::string>& targets) {
  auto plan = todos::parse_edit_plan(answer);
  if (!plan) return std::nullopt;
  // `targets` goes along as the list of files the plan is applied against. A plan that cannot be
  // parsed and one that cannot be applied look the same to the caller.
  auto written = todos::apply_edit_plan(plan->targets, targets);
  if (!written) return std::nullopt;
  return std::move(*written);
}

}  // namespace

core::Task<agent::OpencodeAgentService> skill_run_agent_service() {
  const host::AppHandle no_app;
  const std::optional<std::string> no_meeting;
  agent::OpencodeAgentService service = co_await todo_execution_service(no_app, no_meeting);
  co_return service;
}

std::string_view skill_priority_name(SkillPriority priority) {
  switch (priority) {
    case SkillPriority::Low: return "Low";
    case SkillPriority::Medium: return "Medium";
    case SkillPriority::High: return "High";
    case SkillPriority::Urgent: return "Urgent";
  }
  // Reached only by a value outside the enum, such as one made by a cast.
  return "Medium";
}

// Takes the largest unit that fits at least once and writes the rest as a decimal fraction.
// 1,500,000,000 ns is 1 s with 500,000,000 left, which gives "1.5s". A negative duration counts as
// zero and gives "0ns".
std::string duration_debug_form(std::chrono::nanoseconds duration) {
  const auto total = static_cast<unsigned long long>(std::max<long long>(duration.count(), 0));
  const struct {
    unsigned long long unit;
    const char* suffix;
  } units[] = {{1'000'000'000ULL, "s"}, {1'000'000ULL, "ms"}, {1'000ULL, "\u00b5s"}};
  for (const auto& [unit, suffix] : units) {
    if (total < unit) continue;
    std::string text = std::to_string(total / unit);
    if (const auto rest = total % unit; rest != 0) {
      // Padded to the unit's number of zeros, so that leading zeros are kept: 1,050 ns leaves 50,
      // which becomes "050" and then "05", giving "1.05µs". The rest is not zero here, so the
      // trimming below stops at a digit.
      std::string fraction = fmt::format("{:0{}}", rest, std::to_string(unit).size() - 1);
      while (fraction.back() == '0') fraction.pop_back();
      text += "." + fraction;
    }
    return text + suffix;
  }
  return std::to_string(total) + "ns";
}

// The outer optional says whether the answer held a list at all, the inner result whether it was
// applied. The work goes in two passes, one that checks every path and one that backs up and
// writes file by file.
std::optional<std::expected<std::vector<std::string>, SkillError>> apply_modified_files(
    std::string_view answer, const std::vector<std::string>& target_files) {
  auto files = modified_files_in(answer);
  if (!files) return std::nullopt;
  std::vector<std::string> allowed;
  for (const std::string& target : target_files) allowed.push_back(canonical_or_written(target));
  // Every path is checked before the first write, so a stranger in the list changes nothing.
  std::vector<std::string> paths;
  for (const auto& [path, bytes] : *files) {
    paths.push_back(canonical_or_written(path));
    // The message names the path as the agent wrote it, not its canonical form.
    if (std::find(allowed.begin(), allowed.end(), paths.back()) == allowed.end()) {
      return skill_error(SkillErrorKind::InvalidInput, "modified file not in allowed targets: " + path);
    }
  }
  std::vector<std::string> written;
  std::vector<todos::BackedUpFile> backed_up;
  for (std::size_t i = 0; i < files->size(); ++i) {
    const std::string& file = paths[i];
    const std::string& bytes = (*files)[i].second;
    auto backup = todos::create_backup(file);
    if (!backup) return skill_error(SkillErrorKind::Io, "backup error: " + backup.error().debug_form());
    // Entered before the write, so that a replacement that fails is undone for this file along
    // with those written earlier.
    backed_up.push_back({file, *backup});
    if (auto replaced = todos::replace_keeping_mode(file, bytes); !replaced) {
      todos::restore_from_backups(backed_up);
      return skill_error(SkillErrorKind::Io, "write error: " + replaced.error().message);
    }
    written.push_back(file);
  }
  return written;
}

// Listeners are called one after another in the order they were added, and the execution goes on
// only when the last has returned.
void SkillExecutor::notify(const SkillExecutionEvent& event) const {
  for (const auto& listener : m_listeners) listener(event);
}

core::Task<std::expected<SkillExecutionResult, SkillError>> SkillExecutor::execute_skill(
    todos::Skill skill, SkillExecutionRequest request) const {
  const auto started = std::chrono::steady_clock::now();
  // Sent before anything can fail; each return below comes after exactly one failed or completed
  // event.
  notify(SkillExecutionStarted{skill.id, request.task_description});
  const std::string prompt = build_prompt(skill, request);
  // Covers the first prompt only; a retry prompt does not change the hash.
  const std::string hash = core::sha256_hex(prompt);
  agent::OpencodeAgentService service = co_await m_agent();
  // Each execution's agent works in a folder of its own, the only one besides the user's
  // grants that its tools may write; its turns in the caller's session are sent with it too.
  auto folder = agent::TaskFolder::create();
  if (!folder) {
    std::string failure = "Execution failed: " + folder.error().message;
    notify(SkillExecutionFailed{failure});
    co_return skill_error(SkillErrorKind::ActivationFailed, std::move(failure));
  }
  service.directory = folder->path();
  // Used for both turns, so the retry goes to the same session, or to the same task folder when no
  // session is set. It refers to locals of this coroutine, which stay alive across the waits.
  auto send = [this, &service, &folder](std::string text) {
    return m_session_id ? agent::run_task_in_session(service, *m_session_id, std::move(text))
                        : agent::run_task(service, *folder, std::move(text));
  };
  // The first to end wins and the other is dropped: index 1 means that the timer ran out. The
  // limit covers this turn alone, not getting the service or making the folder before it.
  auto raced = co_await (send(prompt) || core::sleep_for(m_limit));
  std::optional<std::string> failure;
  // Starts as an empty text and has a meaning only when `failure` is not set.
  std::expected<std::string, agent::AgentError> first;
  if (raced.index() == 1) {
    failure = "Execution timed out after " + duration_debug_form(m_limit);
  } else {
    first = answer_of(std::move(std::get<0>(raced)));
    if (!first) failure = "Execution failed: " + first.error().debug_form();
  }
  if (failure) {
    notify(SkillExecutionFailed{*failure});
    co_return skill_error(SkillErrorKind::ActivationFailed, std::move(*failure));
  }
  SkillExecutionResult result;
  // Counted from the top of the function, so it includes getting the service and making the
  // folder, but neither the writes nor a second turn.
  result.duration = std::chrono::steady_clock::now() - started;
  result.message = std::move(*first);
  // The starting value, replaced only when files are written from an answer. The list alone is
  // therefore no sign that anything was changed.
  result.modified_files = request.target_files;
  result.skill_id = skill.id;
  result.prompt_hash = hash;
  if (!request.target_files.empty()) {
    auto files = apply_modified_files(result.message, request.target_files);
    if (files) {
      // An answer that held a list but could not be applied ends the matter here: the targets stay
      // listed, and neither a plan nor a retry is tried.
      if (*files) result.modified_files = std::move(**files);
    } else if (auto planned = applied_plan(result.message, request.target_files)) {
      result.modified_files = std::move(*planned);
    } else {
      // Reached when the answer holds neither a list of contents nor a plan that applies. The
      // second answer is read only as a plan; an agent error or another unusable plan is dropped,
      // and the message stays that of the first turn.
      auto second = answer_of(co_await send(retry_prompt(request)));
      if (second) {
        if (auto retried = applied_plan(*second, request.target_files)) result.modified_files = std::move(*retried);
      }
    }
  }
  notify(SkillExecutionCompleted{result});
  co_return result;
}

}  // namespace quorvil::todo_commands
