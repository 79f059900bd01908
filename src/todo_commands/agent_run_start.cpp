// The start of an agent run and the commands around it.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "agent/agent_http.h"
#include "core/ids.h"
#include "core/log.h"
#include "host/app_spawn.h"
#include "host/business_guard.h"
#include "host/check_seam.h"
#include "model_jobs/model_job_scope.h"
#include "storage/account_scope.h"
#include "storage/account_switch_lock.h"
#include "todo_commands/agent_run.h"
#include "todo_commands/agent_run_commands.h"
#include "todos/todo_run_batches.h"
#include "todos/todo_store.h"

namespace quorvil::todo_commands {
namespace {

// The first 60 characters of a description, never cut inside a UTF-8 sequence.
std::string description_head(const std::string& text) {
  std::size_t end = 0;
  // The loop counts characters while `end` counts bytes. Each pass takes one byte, then the inner
  // loop takes the continuation bytes (10xxxxxx) behind it. Seventy two-byte letters fill 140
  // bytes: the loop stops at count 60 with `end` at 120. Shorter text comes back whole, and empty
  // text stays empty.
  for (std::size_t count = 0; end < text.size() && count < 60; ++count) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return text.substr(0, end);
}

// The picked ids as given, else the meeting's runnable to-dos.
std::vector<std::string> choose_todo_ids(const std::string& run_id, const StartAgentRunParams& params) {
  // A list that is present is used as it is, even when empty: neither the existence nor the status
  // of its to-dos is checked here. Only an absent list leads to a read from storage.
  if (params.todo_ids) {
    core::log::info(kRunLog, fmt::format("[dev-499] run_id={} using provided todo_ids: {}", run_id,
                                         run_ids_debug_form(*params.todo_ids)));
    return *params.todo_ids;
  }
  auto listed = todos::read_session_todos(storage::resolve_sessions_root(), params.session_id);
  if (!listed) {
    agent::stdout_line("[start_agent_run] failed to load from storage: " + listed.error().message());
    return {};
  }
  core::log::info(kRunLog, fmt::format("[dev-499] run_id={} loaded {} todos for session {}", run_id, listed->size(),
                                       params.session_id));
  std::vector<std::string> lines;
  for (const auto& todo : *listed) {
    lines.push_back(fmt::format("  id={} status={} desc={}", todo.id, todo_status_debug_form(todo.status),
                                description_head(todo.description)));
  }
  core::log::info(kRunLog, fmt::format("[dev-499] run_id={} all todos:\n{}", run_id, fmt::join(lines, "\n")));
  auto runnable = todos::collect_runnable_todo_ids(*listed);
  core::log::info(kRunLog, fmt::format("[dev-499] run_id={} pending todo_ids to execute: {}", run_id,
                                       run_ids_debug_form(runnable)));
  return runnable;
}

// The run task in a model-job scope of its own, under the account's storage scope.
core::Task<void> scoped_run(AgentRun run) {
  std::optional<std::string> storage_scope;
  // Without an active account the scope stays empty, and the job scope is still entered. The run
  // is taken by value because it goes on after launch_agent_run has returned and its locals are
  // gone.
  if (const auto user = storage::active_account_scope()) storage_scope = storage::account_scope_for_user(*user);
  co_await model_jobs::run_in_model_job_scope(std::move(storage_scope), drive_agent_run(std::move(run)));
}

}  // namespace

core::Task<core::Result<LaunchedRun>> launch_agent_run(
    StartAgentRunParams params, std::shared_ptr<sessions::SessionManager> manager,
    std::shared_ptr<sessions::RunCancellationState> registry, host::AppHandle app,
    std::optional<storage::AccountSwitchReadGuard> held) {
  if (auto refusal = host::guard_business_action()) co_return core::fail(std::move(*refusal));
  storage::AccountSwitchReadGuard account;
  // A caller that already holds a read guard hands it over and no second one is acquired;
  // otherwise the launch waits for its own. Either way this happens before the session is checked.
  if (held) {
    account = std::move(*held);
  } else {
    account = co_await storage::acquire_account_switch_read_guard();
  }
  // The account guard moves into the idle check. What the check returns is later moved into the
  // AgentRun as its guard, so it lives with the run and not just with this call.
  auto gate = sessions::check_session_run_idle(params.session_id, std::move(account));
  if (!gate) co_return std::unexpected(std::move(gate.error()));
  const std::string run_id = core::new_uuid();
  core::log::info(kRunLog, fmt::format("[dev-499] start_agent_run ENTER run_id={} session={} explicit_todo_ids={}", run_id,
                                       params.session_id,
                                       params.todo_ids ? "Some(" + run_ids_debug_form(*params.todo_ids) + ")" : "None"));
  (void)sessions::emit_run_status(app, sessions::RunStatusPayload{run_id, params.session_id, sessions::RunState::Queued,
                                                                  std::nullopt, std::nullopt});
  // Registration comes before the spawn, so the run already carries its cancel signal when it
  // starts. The registry pointer is used here first and moved into the run afterwards.
  auto cancel = co_await registry->register_run(run_id, params.session_id);
  std::vector<std::string> ids = choose_todo_ids(run_id, params);
  core::log::info(kRunLog, fmt::format("[dev-499] run_id={} queued {} todos for session={} ids={}", run_id, ids.size(),
                                       params.session_id, run_ids_debug_form(ids)));
  // The size is read now because `ids` moves into the run on the next statement, and a moved-from
  // vector no longer tells it.
  const std::size_t count = ids.size();
  AgentRun run{run_id, params.session_id, std::move(ids), std::move(manager), std::move(registry), app,
               std::move(cancel), std::move(*gate)};
  // What watches the runs learns of this one; its run gate tells when it has ended.
  host::check_seam().observe_agent_run_started(run.run_id, run.session_id, run.guard);
  // This must stay after the observer call, which reads fields of `run` that are moved away here.
  // The returned id comes from the local `run_id`, of which the run holds its own copy.
  host::spawn_for_app(app, scoped_run(std::move(run)));
  co_return LaunchedRun{run_id, count};
}

core::Task<core::Result<core::Json>> start_agent_run(StartAgentRunParams params,
                                                     sessions::SessionManagerState& state,
                                                     sessions::RunCancellationState& run_cancel_state,
                                                     host::AppHandle app) {
  // The run outlives the command: it keeps the registry the argument names by its shared handle.
  auto registry = app.states ? app.states->try_state<sessions::RunCancellationState>() : nullptr;
  // The handle found in the app's states must point to the very object the argument names. With
  // two different registries, a cancel sent to one would not reach a run registered in the other.
  // A missing states table gives a null handle and the same refusal.
  if (!registry || registry.get() != &run_cancel_state) co_return core::fail(std::string(kNoRunRegistry));
  auto launched = co_await launch_agent_run(std::move(params), state.manager, std::move(registry), std::move(app));
  if (!launched) co_return std::unexpected(std::move(launched.error()));
  core::Json answer = core::Json::object();
  answer["runId"] = launched->run_id;
  answer["todoCount"] = launched->todo_count;
  co_return answer;
}

core::Task<core::Status> cancel_run(std::string run_id,
                                    sessions::RunCancellationState& run_cancel_state) {
  (void)co_await run_cancel_state.cancel(std::move(run_id));
  co_return core::ok();
}

core::Task<core::Json> run_approve_and_execute(std::string session_id, host::AppHandle app,
                                               std::optional<storage::AccountSwitchReadGuard> held) {
  agent::stdout_line("[approve_and_execute] session_id=" + session_id);
  auto sessions_state = app.states ? app.states->try_state<sessions::SessionManagerState>() : nullptr;
  auto registry = app.states ? app.states->try_state<sessions::RunCancellationState>() : nullptr;
  // Begins as the missing-registry error and is overwritten only when both states are found. A
  // missing state thus takes the same path through the printed line and the reply as a refused
  // launch.
  core::Result<LaunchedRun> launched = core::fail(std::string(kNoRunRegistry));
  if (sessions_state && registry) {
    StartAgentRunParams params{session_id, std::nullopt, std::nullopt, std::nullopt};
    launched = co_await launch_agent_run(std::move(params), sessions_state->manager, std::move(registry), app,
                                         std::move(held));
  }
  agent::stdout_line(launched ? fmt::format("[approve_and_execute] run_result=Ok((\"{}\", {}))", launched->run_id,
                                            launched->todo_count)
                              : fmt::format("[approve_and_execute] run_result=Err(\"{}\")", launched.error().message));
  core::Json reply = core::Json::object();
  if (!launched) {
    reply["success"] = false;
    reply["error"] = launched.error().message;
    co_return reply;
  }
  // A launch with nothing to do succeeded as a launch, and its run has already been spawned. The
  // caller is still told of a failure, because no to-do will be executed.
  if (launched->todo_count == 0) {
    reply["success"] = false;
    reply["error"] = std::string(kNoTodosToExecute);
    co_return reply;
  }
  reply["success"] = true;
  // The reply is built as soon as the run has been spawned, so it names the run and lists no
  // modified files.
  reply["data"] = core::Json{{"success", true},
                             {"message", "Agent run started: " + launched->run_id},
                             {"modifiedFiles", core::Json::array()},
                             {"editPlanId", ""}};
  co_return reply;
}

core::Task<core::Json> approve_and_execute(ApproveAndExecuteParams params, host::AppHandle app) {
  co_return co_await run_approve_and_execute(std::move(params.session_id), std::move(app));
}

}  // namespace quorvil::todo_commands
