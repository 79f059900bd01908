// A title for a meeting still named provisionally, asked of the agent after a chat exchange
// in a task of its own; its only visible effect is the rename and "session:metadata_updated".
#pragma once

#include <string>

#include "agent/opencode_agent_service.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "sessions/session_manager.h"

namespace quorvil::chat_commands {

struct ChatTitleRequest {
  std::string session_id;
  std::string user_message;
  std::string assistant_reply;
  agent::OpencodeAgentService agent;
};

// Never fails: each failure, a reply that ended with an error among them, ends the task with
// its line and leaves the name as it was.
core::Task<void> generate_chat_title(ChatTitleRequest request, sessions::SessionManager& manager, host::AppHandle app);

// Whether the meeting's stored name asks for a title; false when session.json cannot be read.
bool wants_chat_title(const storage::StorageRoot& root, std::string_view session_id);

}  // namespace quorvil::chat_commands
