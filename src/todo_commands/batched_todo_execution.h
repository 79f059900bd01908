// Executing several to-dos of a meeting that work on one and the same file in one agent turn:
// the file is staged and backed up once, the agent works through the numbered list and reports
// each to-do with a progress marker (shown as it streams), and the file's bytes decide. A turn
// that leaves the file byte for byte unchanged gets one corrective turn in the same agent
// session; a file still unchanged fails every to-do of the batch, whatever the markers said.
// Runs inside the model-job scope of its caller.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "sessions/agent_runs.h"
#include "sessions/session_manager.h"
#include "todo_commands/todo_execution.h"

namespace quorvil::todo_commands {

inline constexpr std::string_view kNoTodosInBatch = "No todos found for batch";

struct BatchExecutionRequest {
  std::vector<std::string> todo_ids;  // in batch order
  std::string target_file;            // the attached file they share
  std::optional<std::string> session_id;  // none: the active meeting
  std::optional<std::string> run_id;
  // None: the meeting's agent session is resolved; when that fails the turn runs in a task
  // session and no corrective turn is possible.
  std::optional<std::string> agent_session_id;
  sessions::RunCancelSignal cancel;  // may be empty
  // The account-switch hold of the run's gate, shared by the agent's turns.
  std::shared_ptr<const storage::AccountSwitchReadGuard> account_hold;
};

// Success, or the failure text of the batch.
core::Task<core::Status> execute_batched_todos(sessions::SessionManager& manager, host::AppHandle app,
                                               BatchExecutionRequest request);

}  // namespace quorvil::todo_commands
