/*
 * Has a model correct a meeting's stored to-dos and human-only items, then saves both lists and
 * brings the summary into line with them. The command wrapper supplies the way to start the model
 * job, and the main coroutine runs the steps: idle check, reading, model job, saving, summary,
 * sending. The list read before the model call is kept as a baseline and compared with the stored
 * one before anything is written. A failed step ends the run and leaves earlier writes in place.
 * The account guard taken at the start is shared with the job through the run gate.
 */
#include "workstream/todos_recorrection.h"

#include <utility>

#include "agent/agent_tasks.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/utc_stamp.h"
#include "memory/account_memory.h"
#include "model_jobs/model_job_scope.h"
#include "model_jobs/model_job_start.h"
#include "sessions/agent_session.h"
#include "sessions/run_gate.h"
#include "sessions/session_manager_error.h"
#include "sessions/summary_announcements.h"
#include "settings/api_keys_config.h"
#include "settings/meeting_locale.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/account_scope.h"
#include "storage/account_switch_lock.h"
#include "storage/session_record.h"
#include "summary/summary_citations.h"
#include "todos/todo_events.h"
#include "todos/todo_list_artifact.h"
#include "todos/todo_lock.h"
#include "todos/todo_store.h"
#include "workstream/action_items_store.h"
#include "workstream/citation_binding.h"
#include "workstream/citations_persistence.h"
#include "workstream/prompt_blocks.h"
#include "workstream/summary_recomposition.h"
#include "workstream/todo_entries.h"
#include "workstream/parsed_context_store.h"

namespace quorvil::workstream {
namespace {

constexpr std::string_view kTodosRecorrectionLog = "quorvil::workstream";
using AccountHold = std::shared_ptr<const core::AsyncRwLock::ReadGuard>;

// The job's inputs from the meeting's files; what cannot be read counts as empty.
TodosRecorrectionInputs read_recorrection_inputs(const storage::StorageRoot& root, const std::string& session_id,
                                                 const storage::SessionMetadata& metadata,
                                                 std::vector<todos::IpcTodoItem> todos) {
  TodosRecorrectionInputs inputs;
  inputs.session_id = session_id;
  inputs.context_paths = metadata.context_files;
  inputs.parsed_files = meeting_prompt_context_files(root, session_id, metadata.context_files);
  auto notes = vocabulary::load_merged_correction_notes(root, session_id);
  // The section is rendered even when the notes cannot be read, from an empty list, so the prompt
  // input always has this text set by the renderer.
  inputs.correction_notes_text =
      render_correction_notes_section(notes ? *notes : std::vector<vocabulary::CorrectionNote>{});
  if (auto state = speaker_evidence::load_speaker_state(root, session_id)) inputs.lines = std::move(state->lines);
  inputs.human_only = load_all_action_items(root, session_id);
  // This list feeds the model job and is also the baseline that save_recorrected_lists compares
  // with the stored one.
  inputs.todos = std::move(todos);
  inputs.summary_locale = settings::load_meeting_locale(root, session_id).summary_locale;
  return inputs;
}

// The summary's action items rebuilt from the new lists and its note published; without a
// readable summary.md the citations alone are bound again from the new lists.
core::Task<core::Status> align_summary(sessions::SessionManager& manager, const host::AppHandle& app,
                                       const std::string& session_id, const TodosRecorrectionInputs& inputs,
                                       RecorrectedTodos& recorrected) {
  // Expects the new lists to be stored already, since it derives the summary and citations from
  // the lists in memory and does not write those lists itself.
  const auto& root = manager.store();
  auto& runtime = manager.runtime();
  auto read = [&root, &session_id] { return storage::read_session_summary(root, session_id); };
  auto summary_text = co_await runtime.run_blocking(std::move(read));
  // The first test covers a failed read and the second a meeting without a summary; both go on to
  // the citation-only path below.
  if (summary_text && *summary_text) {
    RecompositionInput input{root,          manager, session_id, std::move(**summary_text), inputs.lines,
                             recorrected.todos, recorrected.human_only, recorrected.notes, recorrected.index};
    auto recomposed = co_await recompose_summary_with_todos(std::move(input));
    // A failed recomposition returns here, before a note is announced. The note is built from
    // `stored`, so it cannot be made earlier.
    auto stored = QV_CO_TRY(std::move(recomposed));
    auto note = [&app, &root, &session_id, &stored] {
      return sessions::announce_produced_summary_note(app, root, session_id, std::nullopt, stored,
                                                      core::format_utc_stamp(core::now_utc()));
    };
    auto noted = co_await runtime.run_blocking(std::move(note));
    // A note that cannot be published is only logged, and the run still counts as successful.
    if (!noted) {
      core::log::warn(kTodosRecorrectionLog,
                      "Could not verify speaker names for notes publication; reopen the meeting before retrying",
                      {{"session_id", session_id}, {"error", noted.error().message()}});
    }
    co_return core::ok();
  }
  // The closure holds references to locals and parameters of this coroutine. They stay valid
  // because the coroutine is suspended on the blocking call until the work is done.
  auto rebind = [&] {
    auto existing = summary::load_summary_citations(root, session_id);
    std::optional<std::vector<summary::SummaryCitationItem>> stored;
    // Citations that are missing or unreadable leave `stored` empty, and the binding then runs
    // without earlier ones.
    if (existing) stored = std::move(*existing);
    const auto plan = todos_to_llm_entries(recorrected.todos, recorrected.human_only);
    // Where the correction produced an index, the citations are bound through it; otherwise the
    // transcript lines read at the start are used.
    const auto items = recorrected.index
                           ? bind_summary_citations(*recorrected.index, std::nullopt, plan, recorrected.notes, stored)
                           : bind_summary_citations(inputs.lines, std::nullopt, plan, recorrected.notes, stored);
    return persist_summary_citations(root, session_id, items);
  };
  auto persisted = co_await runtime.run_blocking(std::move(rebind));
  // The old file stays as it is: without a summary text its citations are the bullets' only ones.
  if (!persisted) co_return core::fail("Failed to persist summary citations: " + persisted.error().message());
  co_return core::ok();
}

// The new lists written in their order, stopping at the first failure; what is written stays.
// The model call is not made under the to-do lock, so a change of the list meanwhile (the
// user's added to-do) is found here, under it, and nothing is written over it.
core::Task<core::Status> save_recorrected_lists(sessions::SessionManager& manager, const host::AppHandle& app,
                                                const std::string& session_id,
                                                const std::vector<todos::IpcTodoItem>& shown,
                                                const RecorrectedTodos& recorrected) {
  auto& runtime = manager.runtime();
  // The lock is taken before the list is read again and held until this coroutine returns.
  // Comparing and writing therefore form one step for other commands that take the same lock;
  // reading before locking would let a change slip in between.
  auto todo_lock = co_await todos::acquire_todo_command_lock();
  auto read_todos = [&manager, &session_id] { return todos::read_session_todos(manager.store(), session_id); };
  auto stored = co_await runtime.run_blocking(std::move(read_todos));
  // An unreadable list counts as changed. The vectors compare element by element, so a different
  // order alone also stops the save.
  if (!stored || *stored != shown) co_return core::fail(std::string(kTodosChangedDuringRecorrection));
  auto write_items = [&manager, &session_id, &recorrected] {
    return write_all_action_items(manager.store(), session_id, recorrected.human_only);
  };
  // The human-only items go first. If the to-do write after it fails, the new human-only items
  // stay beside the old to-dos.
  auto written = co_await runtime.run_blocking(std::move(write_items));
  if (!written) co_return core::fail("Failed to persist human-only action items: " + written.error().message);
  auto saved = co_await manager.update_session_todos(session_id, recorrected.todos);
  if (!saved) {
    co_return core::fail("Failed to persist todos: " +
                         sessions::SessionManagerError::storage_error(saved.error()).debug_text());
  }
  // The artifact is built only after both writes succeeded. Its publishing result is dropped, so a
  // failure there does not turn a saved correction into a failed one.
  core::Json payload = core::Json::object();
  payload["todos"] = todos::todo_items_to_json(recorrected.todos);
  auto publish = [&session_id, &payload, &app] {
    return todos::publish_todo_list_artifact(session_id, std::move(payload), app, kTodosRecorrectionSource);
  };
  (void)co_await runtime.run_blocking(std::move(publish));
  co_return core::ok();
}

// The closure owns the service and session name and can be called more than once. It must outlive
// each task it returns, because a coroutine lambda reaches its captures through the closure object
// and not through its own frame.
UnifiedExchange session_exchange(agent::OpencodeAgentService service, std::string agent_session) {
  return [service = std::move(service), agent_session = std::move(agent_session)](
             std::string prompt) -> core::Task<core::Result<UnifiedExchangeReply>> {
    auto result = co_await agent::run_task_in_session(service, agent_session, std::move(prompt));
    // A call that breaks down becomes an error, while a task that ran and ended as Failed is still
    // a reply, with its output and the failed flag set.
    if (!result) co_return core::fail(result.error().message());
    co_return UnifiedExchangeReply{result->output, result->status == agent::TaskStatus::Failed};
  };
}

}  // namespace

core::Task<core::Result<UnifiedExchange>> begin_meeting_session_job(sessions::SessionManager& manager,
                                                                    host::AppHandle app, std::string session_id,
                                                                    AccountHold account_hold) {
  // The keys are loaded only to stop early with a clear message; the loaded value itself is not
  // used here.
  if (auto keys = settings::load_api_keys_config(); !keys) {
    co_return core::fail("Failed to load API keys: " + keys.error().message);
  }
  auto resolved = co_await meeting_summary_job_route(app);
  const auto route = QV_CO_TRY(std::move(resolved));
  auto job = model_jobs::begin_model_job(route, session_id);
  // The hold goes into the service before the service is first used. Both exchanges below take
  // that service over, so the account guard lives at least as long as the exchange that keeps it.
  job.service.account_hold = std::move(account_hold);
  auto agent_session = co_await sessions::resolve_opencode_session(manager, session_id, job.service);
  // Without an agent session for the meeting the job still runs, through task_exchange. Only one
  // of the two returns executes, so the service is moved once.
  if (!agent_session) co_return task_exchange(std::move(job.service));
  co_return session_exchange(std::move(job.service), std::move(*agent_session));
}

core::Task<core::Status> recorrect_meeting_todos(sessions::SessionManager& manager, host::AppHandle app,
                                                 std::string session_id, BeginTodosRecorrectionFor begin_job) {
  // Taken before any file of the meeting is read, so that metadata, to-dos and results belong to
  // one account.
  auto account = co_await storage::acquire_account_switch_read_guard();
  const auto& root = manager.store();
  auto& runtime = manager.runtime();
  auto load = [&root, &session_id] { return storage::load_session_metadata(root, session_id); };
  auto metadata = co_await runtime.run_blocking(std::move(load));
  // Every failure to load the metadata is reported as a session not found, whatever its cause.
  if (!metadata) co_return core::fail("session not found: " + session_id);
  // The guard moves into the gate, so `account` must not be used afterwards. The gate is a local
  // of this coroutine and lives to its end, across the model call and the writes.
  auto gate = sessions::check_session_run_idle(session_id, std::move(account));
  if (!gate) co_return std::unexpected(std::move(gate.error()));

  auto read_todos = [&root, &session_id] { return todos::read_session_todos(root, session_id); };
  auto current_todos = co_await runtime.run_blocking(std::move(read_todos));
  // An unreadable or empty list ends the run as a success without a model call. The front end is
  // sent an empty list, here without asking which meeting is active.
  if (!current_todos || current_todos->empty()) {
    (void)todos::emit_todo_list(app, {});
    co_return core::ok();
  }
  auto gather = [&] { return read_recorrection_inputs(root, session_id, *metadata, std::move(*current_todos)); };
  auto inputs = co_await runtime.run_blocking(std::move(gather));

  // Stays empty when no account is active, and the job scope is then entered without a storage
  // scope.
  std::optional<std::string> storage_scope;
  if (const auto user = storage::active_account_scope()) storage_scope = storage::account_scope_for_user(*user);
  // Captures copies, including a share of the account guard, so the starter does not depend on
  // this frame's variables when the job calls it.
  BeginTodosRecorrection begin = [begin_job, session_id, hold = (*gate)->account_share()] {
    return begin_job(session_id, hold);
  };
  auto job = run_todos_recorrection_job(root, inputs, std::move(begin), app);
  // The job is wrapped in the model job scope and that in the memory scope before it is awaited,
  // so the model work runs inside both.
  auto scoped = model_jobs::run_in_model_job_scope(std::move(storage_scope), std::move(job));
  auto ran = co_await memory::with_memory_scope(std::move(scoped));
  // A failed job leaves here, before any list has been written.
  auto recorrected = QV_CO_TRY(std::move(ran));

  // The lists are saved before the summary is touched. If the to-dos changed during the model
  // call, the run stops here and the summary keeps matching the old lists.
  auto saved = co_await save_recorrected_lists(manager, app, session_id, inputs.todos, recorrected);
  if (!saved) co_return saved;
  // A failure here returns with the new lists already stored and skips the sending below.
  if (auto aligned = co_await align_summary(manager, app, session_id, inputs, recorrected); !aligned) co_return aligned;
  // Asked only now, because the user may have opened another meeting during the model call; its
  // view must not receive this list.
  const auto current = co_await manager.current_session_id();
  if (current == session_id) (void)todos::emit_todo_list(app, recorrected.todos);
  co_return core::ok();
}

core::Task<host::CommandEnvelope<core::Json>> recorrect_todos(std::string session_id,
                                                              sessions::SessionManagerState& state,
                                                              host::AppHandle app) {
  auto& manager = *state.manager;
  // The manager is captured by reference and the app by copy. The reference holds because the run
  // that uses this closure is awaited below, within this function.
  BeginTodosRecorrectionFor begin_job = [&manager, app](std::string id, AccountHold hold) {
    return begin_meeting_session_job(manager, app, std::move(id), std::move(hold));
  };
  auto done = co_await recorrect_meeting_todos(manager, app, std::move(session_id), std::move(begin_job));
  // Failures from each step arrive here as one status, and only its message goes to the front end.
  // Success carries a null JSON value, since the lists travel separately through the to-do event.
  if (!done) co_return host::CommandEnvelope<core::Json>::failure(done.error().message);
  co_return host::CommandEnvelope<core::Json>::ok(core::Json());
}

}  // namespace quorvil::workstream
