// The front end's commands of agent runs: start a run over picked or runnable to-dos, cancel
// one, and approve-and-execute (the chat's approval, which runs every runnable to-do).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "core/record.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "sessions/agent_runs.h"
#include "sessions/session_manager.h"
#include "todo_commands/agent_run.h"

namespace quorvil::todo_commands {

inline constexpr std::string_view kNoTodosToExecute = "No to-dos to execute.";
inline constexpr std::string_view kNoRunRegistry = "Agent runs are not available: the run registry is missing";

// {runId, todoCount}, or the refusal text.
core::Task<core::Result<core::Json>> start_agent_run(StartAgentRunParams params,
                                                     sessions::SessionManagerState& state,
                                                     sessions::RunCancellationState& run_cancel_state,
                                                     host::AppHandle app);

// Raises the run's cancel signal; an unknown or finished run is logged. Answers null.
core::Task<core::Status> cancel_run(std::string run_id,
                                    sessions::RunCancellationState& run_cancel_state);

struct ApproveAndExecuteParams {
  std::string session_id;
  std::optional<std::string> edit_plan_id;  // read and not used

  static constexpr auto fields() {
    return core::record<ApproveAndExecuteParams>("ApproveAndExecuteParams",
                                                 core::field("sessionId", &ApproveAndExecuteParams::session_id),
                                                 core::field("editPlanId", &ApproveAndExecuteParams::edit_plan_id));
  }
};

// {success, data?: {success, message, modifiedFiles, editPlanId}, error?}: a run over the
// meeting's runnable to-dos; with none it still runs (and ends at once) but answers
// "No to-dos to execute.". `held`: the caller's share of the account-switch read side, as for
// launch_agent_run.
core::Task<core::Json> run_approve_and_execute(std::string session_id, host::AppHandle app,
                                               std::optional<storage::AccountSwitchReadGuard> held = std::nullopt);

core::Task<core::Json> approve_and_execute(ApproveAndExecuteParams params, host::AppHandle app);

}  // namespace quorvil::todo_commands
