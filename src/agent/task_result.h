// A message reply read into a fixed record: did the task complete, fail or get cancelled,
// what did the agent say, which files did it change, in which session did it run.
#pragma once

#include <chrono>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/agent_error.h"

namespace quorvil::agent {

enum class TaskStatus { Running, Completed, Failed, Cancelled };

// The outcome of one task of the agent: the reply read, completed with the session the
// caller used when the reply names none and the moment the reply was read.
struct AgentTaskResult {
  std::string session_id;
  std::string output;
  std::vector<std::string> modified_files;
  std::chrono::system_clock::time_point completed_at;
  TaskStatus status = TaskStatus::Completed;
  // The turn as the server answered it: the user message it answers ("parentID") and the
  // reply's own id; none when the reply names them not.
  std::optional<std::string> user_message_id;
  std::optional<std::string> reply_message_id;

  bool operator==(const AgentTaskResult&) const = default;
};

// Why a task gave no answer: the agent's error; for a reply that did not complete, the error
// it ended with (such a reply's output is that error's text, never an answer), else how it
// ended. None for a completed reply.
std::optional<std::string> task_failure_text(const std::expected<AgentTaskResult, AgentError>& answered);

struct ParsedReply {
  std::optional<std::string> session_id;
  std::string output;
  std::vector<std::string> modified_files;
  TaskStatus status = TaskStatus::Completed;
  std::optional<std::string> user_message_id;
  std::optional<std::string> reply_message_id;

  bool operator==(const ParsedReply&) const = default;
};

inline constexpr std::string_view kGoogleKeyHint =
    " If you expected Antigravity OAuth, verify that `opencode-antigravity-auth` loaded successfully (see "
    "`~/.local/share/opencode/log`).";

// The first of `keys` that is a string member of the object, then of its "data" object.
std::optional<std::string> first_string_field(const nlohmann::json& value, std::initializer_list<std::string_view> keys);
// The "text" parts of the object's "parts", joined by line feeds; none when there is none.
std::optional<std::string> join_text_parts(const nlohmann::json& value);
// The one-line text of an error value of the server or a model provider.
std::string agent_error_text(const nlohmann::json& error);


// Never fails: an empty body is a failed task, a body that is not JSON the agent's answer.
ParsedReply parse_agent_task_result(std::string_view body);

// The reply read and completed: the session the caller used when the reply names none, and
// the present moment as the completion time.
AgentTaskResult task_result_from_reply(std::string_view body, std::string_view session_id);
}  // namespace quorvil::agent
