// The chat's side of one exchange with the agent: one prompt with its pictures sent to the
// meeting's agent session while the turn's event stream is read, drained or closed before the
// turn goes on; whether a failure was a network one; the end of a turn's registration; and
// the assistant's final reply stored and announced.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent_error.h"
#include "agent/chat_stream.h"
#include "agent/opencode_agent_service.h"
#include "agent/task_result.h"
#include "chat/chat_attachments.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/chat_cancel_state.h"
#include "storage/storage_root.h"

namespace quorvil::chat_commands {

using ExchangeOutcome = std::expected<agent::AgentTaskResult, agent::AgentError>;

struct AgentExchangeRequest {
  agent::OpencodeAgentService agent;
  agent::EventTarget events;
  std::string agent_session_id;
  std::string prompt;
  std::vector<chat::InlineImage> images;
  std::string meeting_id;
  // Present: the streamed reply reaches the front end as "chat:event" tokens of this run.
  std::optional<std::string> run_id;
  agent::ChatStreamLimits limits;  // the drain wait is 5 seconds
  // Set when the caller started the agent's server just before: the send does not start it again.
  bool server_started = false;
};

// Cancelling the task (dropping it while it waits) abandons the exchange where it stands.
core::Task<ExchangeOutcome> run_chat_agent_exchange(AgentExchangeRequest request);

// An event-stream error never counts; an error by its text form, a reply only when it ended
// with an error, by that error's text.
bool is_network_error(const ExchangeOutcome& outcome);

// Removes the meeting's entry only while it carries `run_id`.
void release_chat_run(host::ChatCancelState& state, std::string_view meeting_id, std::string_view run_id);

// Appends the assistant message (UTC time, no attachments) and sends "chat:event" "final".
// Never fails: a failed append is written to standard output, a failed event ignored.
void finish_assistant_reply(const host::AppHandle& app, const storage::StorageRoot& root, const std::string& meeting_id,
                            const std::string& run_id, const std::string& text);

}  // namespace quorvil::chat_commands
