// One user message in the chat about a meeting, from the message to the last event of its
// run: checked, its attachments staged, the enriched prompt built, the message stored, the
// agent asked while the run can be stopped, and the reply acted on and stored.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agent/opencode_agent_service.h"
#include "core/async_lock.h"
#include "chat/chat_attachments.h"
#include "chat_commands/chat_approval.h"
#include "chat_commands/chat_turn_context.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/chat_cancel_state.h"
#include "sessions/session_manager.h"

namespace quorvil::chat_commands {

inline constexpr std::string_view kEmptyMessage = "Message cannot be empty";
inline constexpr std::string_view kNoTextBaseMessage = "Please review the attached files.";

struct SendMessageParams {
  std::string message;
  std::string session_id;
  std::optional<std::string> client_message_id;
  std::optional<std::vector<chat::ChatAttachment>> attachments;
  std::optional<std::vector<std::string>> file_paths;

  static constexpr auto fields() {
    return core::record<SendMessageParams>(
        "SendMessageParams", core::field("message", &SendMessageParams::message),
        core::field("sessionId", &SendMessageParams::session_id),
        core::field("clientMessageId", &SendMessageParams::client_message_id),
        core::field("attachments", &SendMessageParams::attachments),
        core::field("filePaths", &SendMessageParams::file_paths));
  }
};

struct ChatTerminalError {
  std::string run_id;
  std::string session_id;
  std::string error;
  // What the error event said above the error: why the turn reached no model.
  std::optional<std::string> advice;
};

struct SendMessageResult {
  std::string run_id;
  std::optional<ChatTerminalError> terminal_error;
};

// {"runId"} and, when present, "terminalError" {"runId","sessionId","error"} with "advice" when
// it has one.
core::Json send_message_result_json(const SendMessageResult& result);

// A refusal or a failure before the agent was called is the error text; every other end is
// the run's result.
core::Task<core::Result<SendMessageResult>> run_chat_turn(SendMessageParams params, ChatTurnContext context);

}  // namespace quorvil::chat_commands
