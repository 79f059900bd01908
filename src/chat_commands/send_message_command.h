// The send_message command: one chat message about a meeting, answered once its run ended.
#pragma once

#include <expected>
#include <string>

#include "chat_commands/chat_turn.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/chat_cancel_state.h"
#include "sessions/session_manager.h"

namespace quorvil::chat_commands {

// The business guard's refusal, or the turn's refusal or failure before the agent call, as
// the error text; else {"runId"} with "terminalError" when the agent call failed. The
// account-switch read side is held for the whole run.
core::Task<std::expected<core::Json, std::string>> send_message(SendMessageParams params,
                                                                 sessions::SessionManagerState& session_state,
                                                                 host::ChatCancelState& cancel_state,
                                                                 host::AppHandle app);

}  // namespace quorvil::chat_commands
