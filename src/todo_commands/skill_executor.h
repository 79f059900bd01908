// The skill executor: one request run against one skill of the catalogue through the agent.
// The prompt carries the skill's name and description and the target files in Base64; the
// agent answers with whole new file contents or with an edit plan, which is applied to the
// target files only, each backed up first (a second turn asks for a plan when the first
// answer gives none that applies). Listeners hear of every start, failure and completion.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/opencode_agent_service.h"
#include "core/runtime.h"
#include "todos/skill_catalogue.h"

namespace quorvil::todo_commands {

inline constexpr std::chrono::seconds kSkillFirstTurnLimit{300};

enum class SkillPriority { Low, Medium, High, Urgent };
// "Low", "Medium", "High", "Urgent".
std::string_view skill_priority_name(SkillPriority priority);

struct SkillExecutionRequest {
  std::string task_description;
  std::vector<std::string> target_files;  // the only files the answer may change
  SkillPriority priority = SkillPriority::Medium;
};

struct SkillExecutionResult {
  bool success = true;
  std::string message;  // the agent's first answer, unchanged
  std::vector<std::string> modified_files;
  std::chrono::nanoseconds duration{};  // from the start to the end of the first turn
  std::string skill_id;
  std::string prompt_hash;  // SHA-256 of the prompt, 64 lower-case hexadecimal digits
  bool prompt_includes_skill = false;
  friend bool operator==(const SkillExecutionResult&, const SkillExecutionResult&) = default;
};

struct SkillExecutionStarted {
  std::string skill_id;
  std::string task_description;
};
struct SkillExecutionFailed {
  std::string message;
};
struct SkillExecutionCompleted {
  SkillExecutionResult result;
};
using SkillExecutionEvent = std::variant<SkillExecutionStarted, SkillExecutionFailed, SkillExecutionCompleted>;
using SkillExecutionListener = std::function<void(SkillExecutionEvent)>;

// The agent service a run is sent with.
using SkillAgentSource = std::function<core::Task<agent::OpencodeAgentService>()>;

// The agent of a skill run: the key file's task-execution model. Each execution gives it a
// task folder of its own to work in.
core::Task<agent::OpencodeAgentService> skill_run_agent_service();

// A duration as its debug form: "300s", "1.5s", "250ms", "12.5µs", "7ns".
std::string duration_debug_form(std::chrono::nanoseconds duration);

// Whole new contents in an answer: {"modifiedFiles":[{"path","contentBase64"}]}, bare or in a
// fenced block or inside prose. None when the answer holds no such list (the caller then tries
// an edit plan); otherwise the paths written, or the error that stopped the writes ("modified
// file not in allowed targets: {}", "backup error: {}", "write error: {}" with every file of
// this call restored from its backup).
std::optional<std::expected<std::vector<std::string>, todos::SkillError>> apply_modified_files(
    std::string_view answer, const std::vector<std::string>& target_files);

class SkillExecutor {
 public:
  explicit SkillExecutor(SkillAgentSource agent, std::chrono::nanoseconds first_turn_limit = kSkillFirstTurnLimit)
      : m_agent(std::move(agent)), m_limit(first_turn_limit) {}

  // Listeners are added at set-up, before the first execution.
  void add_listener(SkillExecutionListener listener) { m_listeners.push_back(std::move(listener)); }
  // The agent session the prompts go to; none: each execution runs in a task session of its own.
  void set_agent_session(std::optional<std::string> session_id) { m_session_id = std::move(session_id); }

  // The result, or an activation failure: "Execution timed out after {}" when the first turn
  // outlasts the limit, "Execution failed: {}" with the agent error's debug form. A failure to
  // apply the answer is no failure of the execution: the modified files stay the targets.
  core::Task<std::expected<SkillExecutionResult, todos::SkillError>> execute_skill(todos::Skill skill,
                                                                                 SkillExecutionRequest request) const;

 private:
  void notify(const SkillExecutionEvent& event) const;

  SkillAgentSource m_agent;
  std::chrono::nanoseconds m_limit;
  std::optional<std::string> m_session_id;
  std::vector<SkillExecutionListener> m_listeners;
};

}  // namespace quorvil::todo_commands
