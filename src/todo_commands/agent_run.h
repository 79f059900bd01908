// An agent run over a meeting's to-dos: the start (guards, the meeting's run gate, the run id,
// "run:status" queued, the cancel signal, the to-dos it takes) and the background task that
// carries it to its end: the batches one after another, a cancel between them or during the
// agent's turn, unfinished to-dos back to pending, the meeting's counts, the run-finished
// marker in the chat and the final "run:status".
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/record.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "sessions/agent_runs.h"
#include "sessions/run_gate.h"
#include "sessions/session_manager.h"
#include "storage/account_switch_lock.h"
#include "todos/todo_item.h"

namespace quorvil::todo_commands {

// The log target of a to-do run: its start and its driver.
inline constexpr std::string_view kRunLog = "quorvil::todo_commands::agent_run";

struct StartAgentRunParams {
  std::string session_id;
  std::optional<std::vector<std::string>> todo_ids;  // none: the meeting's runnable to-dos
  // Passed along and not used by the run.
  std::optional<std::string> mode;
  std::optional<std::vector<std::string>> file_refs;

  static constexpr auto fields() {
    return core::record<StartAgentRunParams>(
        "StartAgentRunParams", core::field("sessionId", &StartAgentRunParams::session_id),
        core::field("todoIds", &StartAgentRunParams::todo_ids), core::field("mode", &StartAgentRunParams::mode),
        core::field("fileRefs", &StartAgentRunParams::file_refs));
  }
};

struct LaunchedRun {
  std::string run_id;
  std::size_t todo_count = 0;
};

// Everything the run task holds from its start to its end.
struct AgentRun {
  std::string run_id;
  std::string session_id;
  std::vector<std::string> queued_ids;  // in run order, as given
  std::shared_ptr<sessions::SessionManager> manager;
  std::shared_ptr<sessions::RunCancellationState> registry;
  host::AppHandle app;
  sessions::RunCancelSignal cancel;
  std::shared_ptr<sessions::RunGuard> guard;  // the meeting's run gate, freed at the end
};

// The run id and the number of queued to-dos once the run task is on its way, or the refusal.
// `held` is a caller's own hold of the account-switch read side, kept by the run to its end;
// without one the start waits for its own (a caller that holds the read side must pass a
// share of it: asking again would queue behind a waiting switch that waits for the caller).
core::Task<core::Result<LaunchedRun>> launch_agent_run(
    StartAgentRunParams params, std::shared_ptr<sessions::SessionManager> manager,
    std::shared_ptr<sessions::RunCancellationState> registry, host::AppHandle app,
    std::optional<storage::AccountSwitchReadGuard> held = std::nullopt);

// The log forms of a run's ids (["a", "b"]) and of a to-do's status (Pending, Executing, ...).
std::string run_ids_debug_form(const std::vector<std::string>& ids);
std::string_view todo_status_debug_form(todos::TodoStatus status);

// The run task; everything it does is seen through events, stored to-dos and the chat.
core::Task<void> drive_agent_run(AgentRun run);

}  // namespace quorvil::todo_commands
