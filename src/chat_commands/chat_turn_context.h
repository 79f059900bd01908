// What a chat turn works with besides its message: the meetings, the stop of running turns, the
// approved to-do run, the turn's model job and the account-switch hold it shares.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "agent/opencode_agent_service.h"
#include "chat_commands/chat_approval.h"
#include "core/async_lock.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/chat_cancel_state.h"
#include "sessions/session_manager.h"

namespace quorvil::chat_commands {

struct ChatTurnContext {
  sessions::SessionManager& manager;
  host::ChatCancelState& cancel;
  host::AppHandle app;
  // Starts the approved to-do run of a meeting; unset, the start answers that it could not
  // be invoked.
  ApproveAndExecute approve;
  // Begins the turn's task_execution model job and answers its agent; unset, the route the
  // key file and the account give.
  std::function<core::Task<agent::OpencodeAgentService>(std::string meeting_id)> begin_job;
  // The account-switch read side the command holds for the run; the turn's agent work shares
  // it rather than queueing behind a switch that waits for this run.
  std::shared_ptr<const core::AsyncRwLock::ReadGuard> account;
};

}  // namespace quorvil::chat_commands
