// The run task: from "running" to the final "run:status", one batch after another.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "agent/agent_http.h"
#include "chat/chat_history.h"
#include "core/log.h"
#include "host/check_seam.h"
#include "memory/account_memory.h"
#include "model_jobs/model_job_scope.h"
#include "storage/session_record.h"
#include "todo_commands/agent_run.h"
#include "todo_commands/batched_todo_execution.h"
#include "todo_commands/execution_records.h"
#include "todo_commands/todo_execution.h"
#include "todos/todo_events.h"
#include "todos/todo_run_batches.h"
#include "todos/todo_store.h"

namespace quorvil::todo_commands {
namespace {

using sessions::RunState;
using todos::TodoStatus;

// Both flags may be set in one run. An error lets later batches go on; a cancel ends the loop and
// outranks the error in the final state.
struct RunProgress {
  bool was_cancelled = false;
  bool had_error = false;
};

// Only sends the event; the stored status is written separately through the manager. A failed send
// is ignored, so events never decide how a run goes.
void announce(const AgentRun& run, const std::string& id, TodoStatus status, std::optional<std::string> error = std::nullopt) {
  (void)todos::emit_todo_status(run.app, todos::TodoStatusChange{id, status, std::move(error), run.session_id});
}

// Without counts, as for Running, the payload's succeeded and failed stay none rather than zero.
void emit_state(const AgentRun& run, RunState state, std::optional<sessions::RunOutcomeCounts> counts = std::nullopt) {
  sessions::RunStatusPayload payload{run.run_id, run.session_id, state, std::nullopt, std::nullopt};
  if (counts) {
    payload.succeeded = counts->succeeded;
    payload.failed = counts->failed;
  }
  (void)sessions::emit_run_status(run.app, payload);
}

// The batches of the queued ids, or the text that stopped the grouping (every queued to-do
// then fails with it).
core::Task<std::optional<std::vector<todos::TodoBatch>>> plan_batches(const AgentRun& run) {
  const auto root = storage::resolve_sessions_root();
  auto listed = todos::read_session_todos(root, run.session_id);
  // An unreadable to-do list does not stop the planning: the ids are grouped against an empty
  // list. Unreadable session metadata does stop it, since its context files are needed for
  // grouping.
  const std::vector<todos::IpcTodoItem> meeting_todos = listed ? std::move(*listed) : std::vector<todos::IpcTodoItem>{};
  std::string failure;
  std::string_view warning;
  auto metadata = storage::load_session_metadata(root, run.session_id);
  if (metadata) {
    auto grouped = todos::group_todos(run.queued_ids, meeting_todos, metadata->context_files);
    if (grouped) co_return std::move(*grouped);
    failure = grouped.error().message;
    // Set only on this path, so a status that cannot be written below is logged after a grouping
    // failure but not after a metadata failure.
    warning = "Could not persist origin grouping failure";
  } else {
    failure = metadata.error().message();
  }
  // All queued to-dos are stored as failed before the first is announced, so a listener that
  // reloads on an event finds the others written too. The announcement goes out even for one whose
  // write failed.
  for (const auto& id : run.queued_ids) {
    auto written = co_await run.manager->set_todo_status(run.session_id, id, TodoStatus::Failed, failure);
    if (!written && !warning.empty()) core::log::warn(kRunLog, warning, {{"status_error", written.error().message()}});
  }
  for (const auto& id : run.queued_ids) announce(run, id, TodoStatus::Failed, failure);
  co_return std::nullopt;
}

// The meeting's agent session that every batch of the run shares; none: each makes its own.
core::Task<std::optional<std::string>> shared_agent_session(const AgentRun& run) {
  auto resolved = co_await try_resolve_todo_agent_session(*run.manager, run.app, run.session_id);
  // Not an error of the run: had_error stays unset, and the batches get no session to share.
  if (!resolved) {
    agent::stdout_line(fmt::format("[start_agent_run] failed to resolve Opencode session: {}, will create per-todo",
                                   resolved.error().message));
    co_return std::nullopt;
  }
  agent::stdout_line("[start_agent_run] resolved shared Opencode session: " + *resolved);
  co_return *resolved;
}

// One batch; false when the run is to stop (the execution answered "Run cancelled").
core::Task<bool> run_batch(const AgentRun& run, const todos::TodoBatch& batch,
                           const std::optional<std::string>& agent_session, RunProgress& progress) {
  core::Status result;
  // Only the single form marks and announces its to-do as executing here; a larger batch is handed
  // over whole to execute_batched_todos.
  if (batch.todo_ids.size() == 1) {
    const std::string& id = batch.todo_ids.front();
    auto executing = co_await run.manager->set_todo_status(run.session_id, id, TodoStatus::Executing, std::nullopt);
    // The to-do is not executed when its mark cannot be stored. The answer is still true, so the
    // next batches get their turn while the run ends as an error.
    if (!executing) {
      agent::stdout_line(fmt::format("[start_agent_run] failed to mark todo executing (todo_id={}): {}", id,
                                     executing.error().message()));
      progress.had_error = true;
      co_return true;
    }
    announce(run, id, TodoStatus::Executing);
    core::log::info(kRunLog, fmt::format("[dev-499] run_id={} executing single todo_id={}", run.run_id, id));
    // The request carries the cancel signal, so a cancel can reach the agent's turn itself, and a
    // share of the account hold that the run's guard keeps.
    TodoExecutionRequest request{id, run.session_id, run.run_id, agent_session, run.cancel, run.guard->account_share()};
    result = co_await execute_todo(*run.manager, run.app, std::move(request));
  } else {
    const std::string target = batch.target_file.value_or("");
    core::log::info(kRunLog, fmt::format("[dev-499] run_id={} executing batch: {} todos for {}", run.run_id,
                                         batch.todo_ids.size(), target));
    BatchExecutionRequest request{batch.todo_ids, target, run.session_id, run.run_id, agent_session, run.cancel,
                                  run.guard->account_share()};
    result = co_await memory::with_memory_scope(execute_batched_todos(*run.manager, run.app, std::move(request)));
  }
  // A cancel is known only by its message text. If the execution answered with other words, the
  // run would count it as an error and go on with the next batch.
  if (!result && result.error().message == kRunCancelled) {
    progress.was_cancelled = true;
    co_return false;
  }
  // One failed batch does not stop the others: with three batches and a failure in the first, the
  // second and third still run.
  if (!result) progress.had_error = true;
  co_return true;
}

// Every to-do of the meeting still executing goes back to pending, whichever run left it so.
core::Task<void> reset_executing_todos(const AgentRun& run) {
  // Read afresh, because the batches have changed statuses since plan_batches read the list.
  auto listed = todos::read_session_todos(storage::resolve_sessions_root(), run.session_id);
  if (!listed) {
    core::log::warn(kRunLog, fmt::format("[dev-499] run_id={} could not load todos to reset after cancel: {}", run.run_id,
                                         listed.error().message()));
    co_return;
  }
  for (const auto& todo : *listed) {
    // Completed and failed to-dos keep their result; only those left in the middle can be picked
    // up again as pending.
    if (todo.status != TodoStatus::Executing) continue;
    (void)co_await run.manager->set_todo_status(run.session_id, todo.id, TodoStatus::Pending, std::nullopt);
    announce(run, todo.id, TodoStatus::Pending);
  }
}

// May set had_error, so it has to run before the final state is chosen.
sessions::RunOutcomeCounts count_outcome(const AgentRun& run, RunProgress& progress) {
  auto listed = todos::read_session_todos(storage::resolve_sessions_root(), run.session_id);
  if (!listed) {
    core::log::warn(kRunLog, "Could not read origin-session run outcome",
                    {{"run_id", run.run_id}, {"error", listed.error().message()}});
    progress.had_error = true;
    // Zero counts stand in for the unreadable list; they go into the marker and the final event,
    // and the state becomes Error unless the run was cancelled.
    return {};
  }
  std::vector<std::string> missing;
  for (const auto& id : run.queued_ids) {
    // Ids gone from the list are gathered for the log only; they change neither the counts nor the
    // state.
    if (std::ranges::find(*listed, id, &todos::IpcTodoItem::id) == listed->end()) missing.push_back(id);
  }
  std::vector<std::string> statuses;
  for (const auto& todo : *listed) statuses.push_back(fmt::format("{}={}", todo.id, todo_status_debug_form(todo.status)));
  core::log::info(kRunLog, fmt::format("[dev-499] run_id={} counting outcome: list_len={} executed_ids={} "
                                       "missing_from_list={} statuses=[{}]",
                                       run.run_id, listed->size(), run_ids_debug_form(run.queued_ids), run_ids_debug_form(missing),
                                       fmt::join(statuses, ", ")));
  // The whole listing is passed, not just queued_ids, so the counts are not limited to this run's
  // to-dos.
  return sessions::count_run_outcome(*listed);
}

// What watches the runs learns how this one ended: done with every to-do it counted done, or not.
void note_run_end(const AgentRun& run, RunState state, const sessions::RunOutcomeCounts& counts) {
  // A run that ends Done with nothing succeeded, such as one with an empty queue in a meeting
  // without completed to-dos, is not reported as all done; nor is one with 3 succeeded and 1
  // failed.
  const bool all_done = state == RunState::Done && counts.failed == 0 && counts.succeeded != 0;
  host::check_seam().observe_agent_run_finished(run.run_id, run.session_id, all_done);
}

}  // namespace

// Ids are put between quotes as they are, without escaping, and an empty list gives []. The result
// is meant for logs, not for parsing.
std::string run_ids_debug_form(const std::vector<std::string>& ids) {
  std::vector<std::string> quoted;
  for (const auto& id : ids) quoted.push_back(fmt::format("\"{}\"", id));
  return fmt::format("[{}]", fmt::join(quoted, ", "));
}

std::string_view todo_status_debug_form(TodoStatus status) {
  switch (status) {
    case TodoStatus::Pending: return "Pending";
    case TodoStatus::Executing: return "Executing";
    case TodoStatus::Completed: return "Completed";
    case TodoStatus::Failed: return "Failed";
    case TodoStatus::Skipped: return "Skipped";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn when a new status lacks its case.
  return "Pending";
}

// Takes the run by value: the coroutine's frame then owns it across each suspension, and the
// helpers, all awaited here, can hold plain references to it.
core::Task<void> drive_agent_run(AgentRun run) {
  emit_state(run, RunState::Running);
  RunProgress progress;
  auto batches = co_await plan_batches(run);
  // None means that planning failed and the to-dos are already marked failed. The run does not
  // return early: it passes through an empty loop to the counts, the final event and the freeing
  // of the gate.
  if (!batches) progress.had_error = true;
  const std::vector<todos::TodoBatch> planned = batches ? std::move(*batches) : std::vector<todos::TodoBatch>{};
  core::log::info(kRunLog, fmt::format("[dev-499] run_id={} grouped {} todos into {} batches", run.run_id,
                                       run.queued_ids.size(), planned.size()));
  for (const auto& batch : planned) {
    core::log::info(kRunLog, fmt::format("[dev-499] run_id={} batch target_file={} todo_ids={}", run.run_id,
                                         debug_form(batch.target_file), run_ids_debug_form(batch.todo_ids)));
  }
  std::optional<std::string> agent_session;
  // Asked for once before the loop so that all batches get the same answer, and not at all when
  // nothing is to be executed.
  if (!planned.empty()) agent_session = co_await shared_agent_session(run);

  for (const auto& batch : planned) {
    // Catches a cancel raised between batches; one raised during a batch comes back through
    // run_batch. A cancel after the last batch has returned is not looked at, and the run ends by
    // its results.
    if (sessions::is_run_cancelled(run.cancel)) {
      core::log::info(kRunLog, fmt::format("[dev-499] run_id={} cancel flag observed before batch {}; aborting run",
                                           run.run_id, run_ids_debug_form(batch.todo_ids)));
      progress.was_cancelled = true;
      break;
    }
    const bool go_on = co_await run_batch(run, batch, agent_session, progress);
    if (!go_on) break;
  }

  // Has to come before the counting, so that the outcome is taken from the list after the reset.
  if (progress.was_cancelled) co_await reset_executing_todos(run);
  const auto counts = count_outcome(run, progress);
  // If the first batch fails and the run is then cancelled, the state is Cancelled, not Error.
  const RunState final_state = progress.was_cancelled ? RunState::Cancelled
                               : progress.had_error   ? RunState::Error
                                                      : RunState::Done;
  // A run that failed in planning still gets its marker; a cancelled one or one with nothing
  // queued leaves none in the chat.
  const bool write_marker = !progress.was_cancelled && !run.queued_ids.empty();
  core::log::info(kRunLog, fmt::format("[dev-499] run_id={} outcome succeeded={} failed={} was_cancelled={} had_error={} "
                                       "will_write_marker={}",
                                       run.run_id, counts.succeeded, counts.failed, progress.was_cancelled,
                                       progress.had_error, write_marker));
  if (write_marker) {
    const auto marker = sessions::run_outcome_chat_marker(sessions::kRunFinishedMarker, counts);
    auto stored = chat::append_chat_message(storage::resolve_sessions_root(), run.session_id, marker);
    // A marker that cannot be stored is only printed: the final state was chosen before and stays.
    if (!stored) {
      agent::stdout_line("[start_agent_run] failed to persist run-finished chat message: " + stored.error().message());
    }
  }
  // Sent while the meeting's gate is still held, so the final status of this run goes out before a
  // next run can pass the gate.
  emit_state(run, final_state, counts);
  note_run_end(run, final_state, counts);
  // Removed only now, so the run id stays known to the registry through the batches, the reset and
  // the final event.
  co_await run.registry->remove(run.run_id);
  // Let go last: a new run for the meeting should not start while this one is still writing
  // statuses or the chat.
  run.guard.reset();
}

}  // namespace quorvil::todo_commands
