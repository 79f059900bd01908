// The send_message command: one chat message about a meeting, answered once its run ended.
#pragma once

#include <memory>
#include <string>

#include "chat_commands/chat_turn.h"
#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/chat_cancel_state.h"
#include "sessions/session_manager.h"
#include "storage/account_switch_lock.h"

namespace quorvil::chat_commands {

// The business guard's refusal, or the turn's refusal or failure before the agent call, as
// the error text; else {"runId"} with "terminalError" when the agent call failed. The
// account-switch read side is held for the whole run.
core::Task<core::Result<core::Json>> send_message(SendMessageParams params,
                                                  sessions::SessionManagerState& session_state,
                                                  host::ChatCancelState& cancel_state,
                                                  host::AppHandle app);

// The chat's approval: the same run as the approve_and_execute command. While the turn's
// `account` hold lives the run keeps a share of it, so a switch waiting for the turn never
// stands between the turn and its own run.
ApproveAndExecute approve_through_agent_run(host::AppHandle app,
                                            std::weak_ptr<const storage::AccountSwitchReadGuard> account);

}  // namespace quorvil::chat_commands
