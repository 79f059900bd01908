#include "todo_commands/execute_todo_commands.h"

#include "model_jobs/model_job_scope.h"
#include "sessions/run_gate.h"
#include "sessions/session_manager_error.h"
#include "storage/account_scope.h"
#include "storage/account_switch_lock.h"
#include "todo_commands/todo_execution.h"
#include "todo_commands/todo_run_inputs.h"
#include "todos/attached_file_target.h"
#include "todos/todo_events.h"
#include "todos/todo_lock.h"

namespace quorvil::todo_commands {
namespace {

using Envelope = host::CommandEnvelope<core::Json>;
using todos::TodoStatus;

// Proves that the execution can start: the to-do is still listed and its targets resolve.
core::Status preflight_todo_execution(const std::string& session_id, const std::string& todo_id) {
  auto inputs = load_todo_execution_inputs(storage::resolve_sessions_root(), session_id);
  if (!inputs) return core::fail(inputs.error().message);
  for (const auto& todo : inputs->todos) {
    if (todo.id != todo_id) continue;
    auto resolved = todos::resolve_todo_target_files(todo.target_files, inputs->context_files);
    if (!resolved) return core::fail(resolved.error().message);
    return {};
  }
  return core::fail(std::string(kTodoNotFound));
}

core::Task<Envelope> run_todo_command(std::string todo_id, sessions::SessionManagerState& state, host::AppHandle app,
                                      bool retry) {
  auto& manager = *state.manager;
  auto account = co_await storage::acquire_account_switch_read_guard();
  auto current = co_await manager.current_session_id();
  if (!current) co_return Envelope::failure(sessions::SessionManagerError::no_active_session().message());
  const std::string session_id = *current;
  auto gate = sessions::check_session_run_idle(session_id, std::move(account));
  if (!gate) co_return Envelope::failure(std::move(gate.error().message));

  {
    std::optional<core::AsyncMutex::Guard> todo_lock;
    if (retry) todo_lock.emplace(co_await todos::acquire_todo_command_lock());
    auto executing = co_await manager.set_todo_status(session_id, todo_id, TodoStatus::Executing, std::nullopt);
    if (!executing) co_return Envelope::failure(executing.error().message());
  }
  (void)todos::emit_todo_status(app, todos::TodoStatusChange{todo_id, TodoStatus::Executing, std::nullopt, session_id});

  if (auto ready = preflight_todo_execution(session_id, todo_id); !ready) {
    (void)todos::emit_todo_status(app, todos::TodoStatusChange{todo_id, TodoStatus::Failed, ready.error().message, session_id});
    co_return Envelope::failure(ready.error().message);
  }

  std::optional<std::string> storage_scope;
  if (const auto user = storage::active_account_scope()) storage_scope = storage::account_scope_for_user(*user);
  TodoExecutionRequest request{todo_id, session_id, std::nullopt, std::nullopt, {}, (*gate)->account_share()};
  auto execution = execute_todo(manager, app, std::move(request));
  auto ended = co_await model_jobs::run_in_model_job_scope(std::move(storage_scope), std::move(execution));
  if (!ended) co_return Envelope::failure(ended.error().message);
  co_return Envelope::ok(core::Json());
}

}  // namespace

core::Task<Envelope> execute_todo_command(std::string todo_id, sessions::SessionManagerState& state, host::AppHandle app) {
  co_return co_await run_todo_command(std::move(todo_id), state, std::move(app), false);
}

core::Task<Envelope> retry_todo_command(std::string todo_id, sessions::SessionManagerState& state, host::AppHandle app) {
  co_return co_await run_todo_command(std::move(todo_id), state, std::move(app), true);
}

}  // namespace quorvil::todo_commands
