/*
 * Runs several to-dos that share one target file as a single agent job and settles a status for
 * each. execute_batched_todos marks them executing, stages and backs up a working copy, and builds
 * the prompt; run_batch_turns then runs the turn and at most one corrective turn, each raced
 * against the run's cancel signal. Markers from the stream and the replies gather in the Batch,
 * which also carries the flags that choose how the job is settled. store_markers must run before
 * settling, because the settle functions either build on the stored statuses or take them back
 * when the file proves unchanged.
 */
#include "todo_commands/batched_todo_execution.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>

#include "agent/agent_http.h"
#include "core/log.h"
#include "sessions/edited_file_recording.h"
#include "sessions/edited_files.h"
#include "storage/staged_files.h"
#include "todo_commands/batch_turn.h"
#include "todo_commands/execute_todo_prompt.h"
#include "todo_commands/execution_records.h"
#include "todo_commands/run_cancel_race.h"
#include "todo_commands/skill_instructions.h"
#include "todo_commands/todo_batch_texts.h"
#include "todo_commands/todo_execution.h"
#include "todo_commands/todo_run_inputs.h"
#include "todos/attached_file_target.h"
#include "todos/todo_events.h"

namespace quorvil::todo_commands {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kBatchLog = "quorvil::todo_commands::execute_batched";
using agent::TodoProgressUpdate;
using todos::TodoStatus;

// Whatever does not count as completed becomes Failed; a marker never puts a to-do back to pending
// or executing.
TodoStatus marker_status(const TodoProgressUpdate& marker) {
  return marker_completed(marker) ? TodoStatus::Completed : TodoStatus::Failed;
}

// The markers the agent streams during the turn: the stream task hands them in, the batch
// takes them once the turn is over.
struct StreamedMarkers {
  explicit StreamedMarkers(const std::vector<std::string>& ids) : markers(ids) {}
  std::mutex lock;
  BatchMarkers markers;
};

struct Batch {
  sessions::SessionManager& manager;
  host::AppHandle app;
  std::string session_id;
  std::optional<std::string> run_id;
  std::vector<todos::IpcTodoItem> todos;
  std::vector<std::string> ids;
  std::string target;  // the staged working copy
  std::string output_dir;
  // Stays empty when the working copy did not exist before the turn or could not be backed up.
  // There is then nothing to compare with, and no edit record is made.
  std::vector<TargetBackup> backups;
  // A placeholder without ids until the batch's to-dos are known. It is replaced once more after
  // the first turn, by a copy of what was streamed.
  BatchMarkers markers{{}};
  sessions::RunCancelSignal cancel;
  // Set once the corrective turn is decided on, before the last cancel check. A cancel at that
  // point is therefore settled as one where the first turn had already left the file unchanged.
  bool repair_sent = false;
  bool repair_replied = false;
  bool cancelled = false;  // before or during a turn

  std::string joined_ids() const { return fmt::format("{}", fmt::join(ids, ",")); }
  void announce(const std::string& id, TodoStatus status, std::optional<std::string> error = std::nullopt) const {
    (void)todos::emit_todo_status(app, todos::TodoStatusChange{id, status, std::move(error), session_id});
  }
  // Without a backup the answer is false, so a batch that creates its file is not failed for lack
  // of a comparison. The comparison is made anew on each call, so the answer can change after the
  // corrective turn.
  bool target_unchanged() const { return !backups.empty() && changed_target_records(backups).empty(); }

  // The outcome is taken back: failed with `text`, no response, no completedAt.
  core::Task<void> fail_todo(const std::string& id, const std::string& text, std::string_view warning) const {
    // The update event goes out only with the to-do the manager returned. If the reset fails, a
    // warning is logged and the front end hears nothing, since nothing was stored.
    auto reset = co_await manager.reset_todo_outcome(session_id, id, TodoStatus::Failed, text);
    if (!reset) {
      core::log::warn(kBatchLog, fmt::format("{} id={} session={}", warning, id, session_id));
      co_return;
    }
    (void)todos::emit_todo_updated(app, *reset, session_id);
  }
  core::Task<void> fail_all(const std::string& text, std::string_view warning) const {
    // The to-dos are handled one after another, and one whose reset fails does not keep the rest
    // from being failed.
    for (const auto& todo : todos) co_await fail_todo(todo.id, text, warning);
  }
};

// The markers of a reply that count, announced and collected.
void collect_late_progress_markers(Batch& batch, const std::string& text) {
  if (text.empty()) return;
  const auto found = agent::extract_todo_progress(text).updates;
  // This first pass only warns about ids from outside the batch. Which markers count is decided by
  // accept_reply below, and only those it returns are announced.
  for (const auto& marker : found) {
    if (!batch.markers.in_batch(marker.id)) {
      core::log::warn(kBatchLog, "[tes2-10] ignoring marker for a todo outside this batch: id=" + marker.id);
    }
  }
  for (const auto& marker : batch.markers.accept_reply(found)) {
    agent::stdout_line(fmt::format("[execute_batched] late marker from final response: todo_id={} status={}", marker.id,
                                   marker.status));
    batch.announce(marker.id, marker_status(marker), marker.error);
  }
}

MarkerSink streamed_marker_sink(std::shared_ptr<StreamedMarkers> streamed, host::AppHandle app, std::string session_id) {
  // The sink holds the shared marker store and its own copies of the app handle and session id,
  // but no reference to the Batch. A marker that arrives after a cancelled turn therefore still
  // finds valid memory.
  return [streamed = std::move(streamed), app = std::move(app), session_id = std::move(session_id)](TodoProgressUpdate marker) {
    agent::stdout_line(fmt::format("[execute_batched] progress: todo_id={} status={} summary={}", marker.id, marker.status,
                                   debug_form(marker.summary)));
    // The lock covers the check, the event and the storing together, because the sink may run on
    // another thread while run_batch_turns copies the markers under the same lock.
    std::lock_guard guard(streamed->lock);
    if (!streamed->markers.in_batch(marker.id)) {
      core::log::warn(kBatchLog, "[tes2-10] ignoring streamed marker for a todo outside this batch: id=" + marker.id);
      return;
    }
    (void)todos::emit_todo_status(app, todos::TodoStatusChange{marker.id, marker_status(marker), marker.error, session_id});
    // Kept last because the marker is moved away here, after the log line and the event have read
    // it.
    streamed->markers.accept_streamed(std::move(marker));
  };
}

// The turn, its late markers and, when the file did not change, the one corrective turn.
core::Task<BatchTurnOutcome> run_batch_turns(Batch& batch, agent::OpencodeAgentService service, std::string prompt,
                                             std::string meeting_dir, std::optional<std::string> agent_session) {
  auto streamed = std::make_shared<StreamedMarkers>(batch.ids);
  BatchTurnRequest request{std::move(prompt),    {batch.target}, std::move(meeting_dir), format_todo_list_with_ids(batch.todos),
                           agent_session,        agent::ShellTarget{batch.app.shell},     batch.session_id, {}};
  // Without an agent session the sink stays empty, and the only markers are those found in the
  // final reply.
  if (agent_session) request.on_marker = streamed_marker_sink(streamed, batch.app, batch.session_id);
  auto raced = co_await race_run_cancel(run_batched_agent_turn(service, std::move(request)), batch.cancel);
  {
    // The copy is taken before looking at who won the race, so a cancelled turn keeps what was
    // streamed up to now. A marker arriving later lands in `streamed` only and is not stored.
    std::lock_guard guard(streamed->lock);
    batch.markers = streamed->markers;
  }
  // An empty result means the cancel won. The agent's turn is stopped, and the blank outcome goes
  // unread because the caller looks at `cancelled` first.
  if (!raced) {
    batch.cancelled = true;
    co_await stop_cancelled_turn(std::move(service), agent_session);
    co_return BatchTurnOutcome{};
  }
  auto outcome = std::move(*raced);
  if (outcome.replied) collect_late_progress_markers(batch, outcome.text);
  // A corrective turn needs all three: a turn that succeeded, a file still equal to its backup,
  // and an agent session to write into. A failed turn, a changed or newly created file, or a
  // missing session returns the first outcome as it is.
  if (!outcome.success || !batch.target_unchanged() || !agent_session) co_return outcome;

  // Computed after the late markers were collected, so the repair prompt is built only from to-dos
  // that neither the stream nor the reply accounted for.
  const auto unreported = unreported_batch_todos(batch.todos, batch.markers);
  std::string repair_prompt = build_batch_repair_prompt(batch.target, unreported);
  core::log::warn(kBatchLog, fmt::format("[tes2-10] batch edit did not land run_id={} todo_ids={} file={} \u2014 one "
                                         "corrective turn, {} task(s) unreported",
                                         debug_form(batch.run_id), batch.joined_ids(), batch.target, unreported.size()));
  batch.repair_sent = true;
  // Checked between the turns so that a cancel which came after the first one does not send
  // another prompt.
  if (sessions::is_run_cancelled(batch.cancel)) {
    batch.cancelled = true;
    co_return BatchTurnOutcome{};
  }
  // The service is copied into the turn because stop_cancelled_turn still needs it if the cancel
  // wins.
  auto repaired = co_await race_run_cancel(run_batch_repair_turn(service, *agent_session, std::move(repair_prompt)),
                                           batch.cancel);
  if (!repaired) {
    batch.cancelled = true;
    co_await stop_cancelled_turn(std::move(service), agent_session);
    co_return BatchTurnOutcome{};
  }
  auto repair = std::move(*repaired);
  batch.repair_replied = repair.replied && !repair.text.empty();
  // Markers are taken from the corrective reply even when that turn failed, so to-dos it reported
  // keep their own result if the file did change.
  collect_late_progress_markers(batch, repair.text);
  if (!repair.success) {
    core::log::warn(kBatchLog, fmt::format("[tes2-10] corrective turn failed run_id={} todo_ids={} file={}",
                                           debug_form(batch.run_id), batch.joined_ids(), batch.target));
    // The corrective turn's text replaces the first reply here, since it becomes the error text of
    // the to-dos left unreported.
    co_return BatchTurnOutcome{false, repair.replied, std::move(repair.text)};
  }
  // The first turn's reply stays the batch's reply; the corrective one has only added markers.
  // Success here does not yet say that the file changed: settle_successful_batch compares it
  // again.
  co_return BatchTurnOutcome{true, true, std::move(outcome.text)};
}

// Each collected marker becomes its to-do's status; its summary becomes the response.
core::Task<void> store_markers(const Batch& batch) {
  for (const auto& marker : batch.markers.collected()) {
    // The status is stored before the response. If that fails, the marker's summary is skipped
    // too, so no response is written beside a status that was not saved, and the loop goes on with
    // the next marker.
    auto stored = co_await batch.manager.set_todo_status(batch.session_id, marker.id, marker_status(marker), marker.error);
    if (!stored) {
      core::log::warn(kBatchLog, fmt::format("Could not store a progress marker id={} session={}", marker.id, batch.session_id),
                      {{"status_error", stored.error().message()}});
      continue;
    }
    // A marker without a summary leaves the to-do's response as it was.
    if (!marker.summary) continue;
    todos::TodoFieldChanges changes;
    changes.response = *marker.summary;
    if (auto updated = co_await batch.manager.update_todo_fields(batch.session_id, marker.id, std::move(changes))) {
      (void)todos::emit_todo_updated(batch.app, *updated, batch.session_id);
    }
  }
}

// One edit record for the batch when the working copy no longer holds its backed-up bytes.
core::Task<void> record_batch_edit(const Batch& batch) {
  for (const auto& backup : batch.backups) {
    (void)copy_artifact_source(backup.target, (fs::path(batch.output_dir) / fs::path(backup.target).filename()).string());
    const auto now = file_digest(backup.target);
    // Only two digests that exist and match count as unchanged. If either is missing, for instance
    // because the file could not be read, the edit is recorded. The copy call above comes before
    // this check and so is made for an unchanged target as well.
    if (now && backup.digest && *now == *backup.digest) {
      core::log::info(kBatchLog, fmt::format("[dev-499] unchanged target, no edit record (batched) run_id={} todo_ids={} file={}",
                                             debug_form(batch.run_id), batch.joined_ids(), backup.target));
      continue;
    }
    // The one record names the whole batch through the joined ids: to-dos a and b give "a,b".
    auto record = sessions::new_edited_file_record(backup.target, backup.backup, batch.joined_ids());
    core::log::info(kBatchLog, fmt::format("[dev-499] edit episode (batched) run_id={} todo_ids={} file={}",
                                           debug_form(batch.run_id), batch.joined_ids(), backup.target));
    auto stored = co_await sessions::record_edited_file_for_session(batch.manager, storage::resolve_sessions_root(),
                                                                    batch.session_id, record);
    // The events below follow a successful store only, so no listener is told of an edit that the
    // session does not hold. The run's own event also needs a run id.
    if (!stored) {
      core::log::warn(kBatchLog, "Could not store an edit record", {{"error", stored.error().message()}});
      continue;
    }
    (void)sessions::emit_file_edited(batch.app, record);
    if (batch.run_id) (void)sessions::emit_run_file_edited(batch.app, *batch.run_id, batch.session_id, record);
  }
}

core::Task<core::Status> settle_successful_batch(const Batch& batch, const std::string& reply) {
  agent::stdout_line(fmt::format("[execute_batched] full Opencode response for batch [{}] (target={}):", batch.joined_ids(),
                                 batch.target));
  agent::stdout_line(reply);
  agent::stdout_line("[end response]");
  // The edit is recorded before the to-dos are settled, so a changed file has its record by the
  // time they are reported completed.
  co_await record_batch_edit(batch);
  // The file outweighs the agent's word. store_markers may already have saved some to-dos as
  // completed, so all of them are reset to failed, not only the unreported ones.
  if (batch.target_unchanged()) {
    std::string text = unchanged_target_message(batch.target);
    core::log::warn(kBatchLog, fmt::format("[dev-499] batch edit did not land run_id={} todo_ids={} file={} \u2014 reporting "
                                           "{} todo(s) as failed",
                                           debug_form(batch.run_id), batch.joined_ids(), batch.target, batch.todos.size()));
    co_await batch.fail_all(text, "[tes2-10] could not reset disproven todo");
    co_return core::fail(std::move(text));
  }
  // The file is not known to be unchanged and the turn succeeded, so silence counts as done. With
  // three to-dos and one marker, the log shows by_marker=1 and by_default=2, and the two silent
  // ones become completed. A to-do the agent marked as failed stays failed.
  const auto unreported = unreported_batch_todos(batch.todos, batch.markers);
  core::log::info(kBatchLog, fmt::format("[tes2-10] batch resolved run_id={} todo_ids={} file={} by_marker={} by_default={} "
                                         "repair_turn={}",
                                         debug_form(batch.run_id), batch.joined_ids(), batch.target,
                                         batch.todos.size() - unreported.size(), unreported.size(), batch.repair_replied));
  for (const auto& todo : unreported) {
    agent::stdout_line(fmt::format("[execute_batched] todo {} had no progress marker; defaulting to Completed (run succeeded)",
                                   todo.id));
    (void)co_await batch.manager.set_todo_status(batch.session_id, todo.id, TodoStatus::Completed, std::nullopt);
    batch.announce(todo.id, TodoStatus::Completed);
  }
  // Ok describes the batch as a whole; it is returned even when markers have set single to-dos to
  // failed.
  co_return core::Status{};
}

core::Task<core::Status> settle_failed_batch(const Batch& batch, const BatchTurnOutcome& outcome) {
  // After the corrective turn an unchanged file disproves every marker, so all to-dos fail with
  // the same message and the agent's own error text is not used.
  if (batch.repair_sent && batch.target_unchanged()) {
    std::string text = unchanged_target_message(batch.target);
    co_await batch.fail_all(text, "[tes2-10] could not fail todo");
    co_return core::fail(std::move(text));
  }
  // Otherwise the markers stand: if a was reported completed and b was not mentioned, a keeps its
  // status and only b fails.
  for (const auto& todo : unreported_batch_todos(batch.todos, batch.markers)) {
    co_await batch.fail_todo(todo.id, outcome.text, "[tes2-10] could not fail todo");
  }
  // The to-dos above keep the raw reply or error text, while the caller gets the normalized form.
  co_return core::fail(normalize_agent_run_error(outcome.text));
}

// A cancel keeps what the markers said, unless the corrective turn had already shown the file
// unchanged: then nothing of the batch is believed and every to-do goes back to pending.
core::Task<core::Status> settle_cancelled_batch(const Batch& batch) {
  // Both parts are needed. A cancel during the first turn finds `repair_sent` false, and an
  // unchanged file then proves nothing yet, as the agent may not have reached its edit.
  if (batch.repair_sent && batch.target_unchanged()) {
    for (const auto& todo : batch.todos) {
      auto reset = co_await batch.manager.reset_todo_outcome(batch.session_id, todo.id, TodoStatus::Pending, std::nullopt);
      if (!reset) {
        core::log::warn(kBatchLog, fmt::format("[tes2-10] could not reset disproven todo id={} session={}", todo.id,
                                               batch.session_id));
        continue;
      }
      (void)todos::emit_todo_updated(batch.app, *reset, batch.session_id);
    }
    co_return core::fail(std::string(kRunCancelled));
  }
  // Here the stored markers stay: with a marked completed and b silent, a remains completed and b
  // returns to pending, so that a later run can pick it up.
  for (const auto& todo : unreported_batch_todos(batch.todos, batch.markers)) {
    (void)co_await batch.manager.set_todo_status(batch.session_id, todo.id, TodoStatus::Pending, std::nullopt);
    batch.announce(todo.id, TodoStatus::Pending);
  }
  co_return core::fail(std::string(kRunCancelled));
}

void print_batched_prompt(const std::string& target, const std::optional<std::string>& agent_session,
                          const std::string& prompt) {
  agent::stdout_line(fmt::format("[execute_batched] calling opencode: file={} opencode_session={}", target,
                                 debug_form(agent_session)));
  agent::stdout_line("");
  agent::stdout_line("===== BATCHED PROMPT =====");
  agent::stdout_line(prompt);
  agent::stdout_line("===== END PROMPT =====");
  agent::stdout_line("");
}

}  // namespace

core::Task<core::Status> execute_batched_todos(sessions::SessionManager& manager, host::AppHandle app,
                                               BatchExecutionRequest request) {
  agent::stdout_line(fmt::format("[execute_batched] {} todos for file={} session={}", request.todo_ids.size(),
                                 request.target_file, debug_form(request.session_id)));
  std::string session_id = request.session_id.value_or("");
  // The session falls back in two steps: the manager's current one if the request names none, then
  // the literal "default".
  if (!request.session_id) session_id = (co_await manager.current_session_id()).value_or("default");
  const storage::StorageRoot storage = storage::resolve_sessions_root();
  auto inputs = load_todo_execution_inputs(storage, session_id);
  if (!inputs) co_return core::fail(inputs.error().message);

  // The values are given by position, so they must follow the order of Batch's fields. The three
  // flags are left out and keep their false defaults.
  Batch batch{manager, app, session_id, request.run_id, {}, {}, {}, {}, {}, BatchMarkers({}), request.cancel};
  for (const auto& id : request.todo_ids) {
    auto found = std::ranges::find(inputs->todos, id, &todos::IpcTodoItem::id);
    // Ids that storage does not know and repeated ids are dropped, and the request's order is
    // kept. If x is unknown, a request for b, x, b, a gives b, a.
    if (found == inputs->todos.end() || std::ranges::find(batch.ids, id) != batch.ids.end()) continue;
    batch.todos.push_back(*found);
    batch.ids.push_back(id);
  }
  // Returns before any status is written, so a batch in which no id matched changes nothing.
  if (batch.todos.empty()) co_return core::fail(std::string(kNoTodosInBatch));
  batch.markers = BatchMarkers(batch.ids);
  for (const auto& id : batch.ids) {
    (void)co_await manager.set_todo_status(session_id, id, TodoStatus::Executing, std::nullopt);
    batch.announce(id, TodoStatus::Executing);
  }
  // The to-dos were just announced as executing, so an early cancel has to set each one back to
  // pending. Leaving at this point without that would keep them executing with no turn behind
  // them.
  if (sessions::is_run_cancelled(request.cancel)) {
    for (const auto& id : batch.ids) {
      (void)co_await manager.set_todo_status(session_id, id, TodoStatus::Pending, std::nullopt);
      batch.announce(id, TodoStatus::Pending);
    }
    co_return core::fail(std::string(kRunCancelled));
  }

  const MeetingFolders folders = prepare_meeting_folders(storage, session_id);
  batch.output_dir = folders.output_dir;
  auto staged = storage::stage_files_for_agent({request.target_file}, storage, session_id);
  // One file goes in, so exactly one working copy must come out. Anything else fails the to-dos
  // with the same text before a prompt is built or the agent is called.
  if (!staged || staged->size() != 1) {
    std::string text = std::string(kStagingFailedPrefix) +
                       (staged ? std::string("the target file gave no working copy") : staged.error().message());
    for (const auto& id : request.todo_ids) {
      auto written = co_await manager.set_todo_status(session_id, id, TodoStatus::Failed, text);
      if (!written) core::log::warn(kBatchLog, "Could not persist origin staging failure", {{"todo_id", id}});
      batch.announce(id, TodoStatus::Failed, text);
    }
    co_return core::fail(std::move(text));
  }
  // From here on the prompt, the backup, the digests and the edit record all refer to the working
  // copy, not to the path in the request.
  batch.target = staged->front();
  std::error_code ec;
  // The backup has to be made before the agent runs, as it is what later tells an edit from no
  // edit. A file that does not exist yet is skipped, and the batch goes on without a backup.
  if (fs::exists(fs::status(batch.target, ec))) {
    if (auto backup = backup_target_file(storage, session_id, batch.target)) {
      agent::stdout_line(fmt::format("[execute_batched] backed up {} -> {}", batch.target, *backup));
      batch.backups.push_back(TargetBackup{batch.target, *backup, file_digest(batch.target)});
    }
  }

  auto skills = render_skill_resolver_documents({batch.target});
  // The inputs hold pointers to the two to-do lists, so neither list may be changed or destroyed
  // before the prompt has been built.
  BatchedTodosPromptInputs prompt_inputs{&batch.todos,       &inputs->todos,      inputs->summary,
                                         folders.session_dir, folders.backup_dir, folders.output_dir,
                                         batch.target,        skills ? std::optional(std::move(skills->text)) : std::nullopt};
  std::string prompt = build_batched_todos_prompt(prompt_inputs);
  // A session given by the caller is kept. If none can be resolved either, the turn still runs,
  // but without streamed markers and without a corrective turn.
  if (!request.agent_session_id) request.agent_session_id = co_await resolve_todo_agent_session(manager, app, session_id);
  auto service = co_await todo_execution_service(app, request.session_id);
  // Set before the turns start, so the copies of the service made for them carry the account hold
  // and the session folder too.
  service.account_hold = request.account_hold;
  service.directory = folders.session_dir;
  print_batched_prompt(batch.target, request.agent_session_id, prompt);

  auto outcome = co_await run_batch_turns(batch, std::move(service), std::move(prompt), folders.session_dir,
                                         request.agent_session_id);
  // Done for each ending, cancelled and failed ones included, because the settle functions write
  // only the unreported to-dos or reset the whole batch.
  co_await store_markers(batch);
  // Tested before `success`: a cancelled turn returns a blank outcome with `success` false and
  // would otherwise be settled as a failure with an empty text.
  if (batch.cancelled) co_return co_await settle_cancelled_batch(batch);
  if (outcome.success) co_return co_await settle_successful_batch(batch, outcome.text);
  co_return co_await settle_failed_batch(batch, outcome);
}

}  // namespace quorvil::todo_commands
