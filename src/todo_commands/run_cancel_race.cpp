/*
 * Waits until a run is cancelled or gone, and asks the agent server to abort the turn that was
 * dropped for it.
 */
#include "todo_commands/run_cancel_race.h"

#include "agent/agent_sessions.h"
#include "core/log.h"

namespace quorvil::todo_commands {

core::Task<void> wait_for_run_cancel(sessions::RunCancelSignal signal) {
  while (true) {
    // Read before the tests: a change that arrives between them and the wait is then newer than
    // `seen` and is not missed.
    const auto seen = signal->version();
    if (signal->get() || signal->closed()) co_return;
    // Woken by every change; the limit only bounds one wait, the loop waits on.
    (void)co_await signal->changed_since(seen, std::chrono::hours(1));
  }
}

core::Task<void> stop_cancelled_turn(agent::OpencodeAgentService service, std::optional<std::string> agent_session_id) {
  if (!agent_session_id) co_return;
  // Read from `service` before the call below moves it away.
  std::string directory = agent::turn_directory(service);
  auto aborted = co_await agent::abort_session(std::move(service), *agent_session_id, std::move(directory), false);
  if (!aborted) {
    core::log::warn("quorvil::todo_commands::run_cancel", "The cancelled turn could not be stopped on the agent server",
                    {{"agent_session", *agent_session_id}, {"agent_error", aborted.error().message()}});
  }
}

}  // namespace quorvil::todo_commands
