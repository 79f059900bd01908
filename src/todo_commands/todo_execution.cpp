/*
 * Drives a to-do from its stored inputs through checks, staging, backup, prompt and agent turn to
 * a status that is stored and announced. execute_todo is the spine, and an Execution value carries
 * the ids and handles its exits share. Refusals and the first cancel check come before any file is
 * staged. Backups, the pre-run snapshot and the output listing are taken before the turn, because
 * they describe the files as the agent found them. The key file is read separately for the session
 * lookup and for the turn's service, so each follows the routing in force at that moment.
 */
#include "todo_commands/todo_execution.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <filesystem>

#include "account/auth_state.h"
#include "agent/agent_http.h"
#include "agent/provider_credentials.h"
#include "core/log.h"
#include "model_jobs/job_route.h"
#include "model_jobs/model_job_start.h"
#include "sessions/agent_session.h"
#include "settings/api_keys_config.h"
#include "settings/settings_state.h"
#include "storage/session_record.h"
#include "storage/staged_files.h"
#include "todo_commands/execute_todo_prompt.h"
#include "todo_commands/execution_records.h"
#include "todo_commands/new_file_check.h"
#include "todo_commands/run_cancel_race.h"
#include "todo_commands/skill_instructions.h"
#include "todo_commands/task_turn.h"
#include "todo_commands/todo_batch_texts.h"
#include "todo_commands/todo_run_inputs.h"
#include "todos/attached_file_target.h"
#include "todos/todo_events.h"

namespace quorvil::todo_commands {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kExecutionLog = "quorvil::todo_commands::execute_todo";
using todos::TodoStatus;

// Renders a list for the log as quoted items: a.md and b.md become ["a.md", "b.md"], and an empty
// list becomes []. Quotes inside an item are not escaped, so the result is for reading, not for
// parsing.
std::string list_debug_form(const std::vector<std::string>& values) {
  std::vector<std::string> quoted;
  for (const auto& value : values) quoted.push_back(fmt::format("\"{}\"", value));
  return fmt::format("[{}]", fmt::join(quoted, ", "));
}

// Without a default case a compiler can warn when a task type is added but not named here. The
// return after the switch covers a value outside the enumerators.
std::string_view task_type_name(todos::TaskType type) {
  switch (type) {
    case todos::TaskType::Ppt: return "Ppt";
    case todos::TaskType::Doc: return "Doc";
    case todos::TaskType::Excel: return "Excel";
    case todos::TaskType::Code: return "Code";
    case todos::TaskType::General: return "General";
  }
  return "General";
}

// Shared by the exits of execute_todo. The manager is held by reference and must outlive the run,
// while the ids are copies. The member coroutines use this object across suspensions, so it has to
// live until they finish; execute_todo keeps it in its own frame and awaits them.
struct Execution {
  sessions::SessionManager& manager;
  host::AppHandle app;
  std::string session_id;
  std::string todo_id;

  // The result of the event is dropped, so a view that cannot be told does not change the outcome
  // of the run.
  void announce(TodoStatus status, std::optional<std::string> error = std::nullopt) const {
    (void)todos::emit_todo_status(app, todos::TodoStatusChange{todo_id, status, std::move(error), session_id});
  }
  // Status writes are best effort; the failed ones of the early steps are logged.
  core::Task<void> set(TodoStatus status, std::optional<std::string> error, std::string_view warning = {}) const {
    auto written = co_await manager.set_todo_status(session_id, todo_id, status, std::move(error));
    // An empty warning means that a failed write goes unreported. The warning is only a view,
    // which works for the literals passed here.
    if (!written && !warning.empty()) {
      core::log::warn(kExecutionLog, warning, {{"status_error", written.error().message()}});
    }
  }
  // Stores the failure first and announces it second, so a view that rereads the to-do on the
  // event finds the new status if the write worked. The text is copied into both and moved into
  // the returned error last.
  core::Task<core::Status> fail(std::string text, std::string_view warning) const {
    co_await set(TodoStatus::Failed, text, warning);
    announce(TodoStatus::Failed, text);
    co_return core::fail(std::move(text));
  }
  // Makes the to-do runnable again. The reason goes to the caller alone: unlike in fail, neither
  // the stored status nor the event carries it.
  core::Task<core::Status> back_to_pending(std::string text) const {
    co_await set(TodoStatus::Pending, std::nullopt);
    announce(TodoStatus::Pending);
    co_return core::fail(std::move(text));
  }
};

// The provider settings of the execution: the key file (the built-in defaults when it cannot
// be read), routed as the sign-in and the routing choice say.
settings::OpencodeConfig execution_config(const host::AppHandle& app) {
  auto keys = settings::load_api_keys_config();
  settings::ApiKeysConfig config = keys ? std::move(*keys) : settings::default_app_config();
  agent::AuthRuntimeFlags flags;
  agent::LoginTokenSource token;
  // Without registered states the flags keep their defaults and the token source stays empty; the
  // key settings are resolved all the same.
  if (app.states) {
    if (auto auth = app.states->try_state<settings::AuthConfigState>()) {
      const auto routing = auth->get();
      flags.through_server = routing.routing_mode == settings::RoutingMode::VelterandServer;
      flags.login_token = routing.credential_source == settings::CredentialSource::DesktopLoginToken;
    }
    if (auto signed_in = app.states->try_state<account::AuthState>(); signed_in && signed_in->token_store) {
      // The source keeps its own handle to the store and loads the token when it is called, not
      // here, so a token stored in the meantime is the one that is read.
      token = [store = signed_in->token_store] { return store->load(); };
    }
  }
  return agent::resolve_relay_credentials(std::move(config.opencode), flags, token);
}

// Returns entries just for targets that exist and could be backed up. The list can be shorter than
// the targets, so entries must be matched by path and not by position: with a.md missing, the
// targets a.md and b.md give one entry, for b.md.
std::vector<TargetBackup> back_up_targets(const storage::StorageRoot& storage, const std::string& session_id,
                                          const std::vector<std::string>& targets) {
  std::vector<TargetBackup> backups;
  for (const auto& target : targets) {
    std::error_code ec;
    // The error_code overload reports a failed lookup through the returned status instead of
    // throwing, so one odd path does not end the run.
    if (!fs::exists(fs::status(target, ec))) {
      agent::stdout_line("[execute_todo] target file does not exist: " + target);
      continue;
    }
    auto backup = backup_target_file(storage, session_id, target);
    if (!backup) continue;
    agent::stdout_line(fmt::format("[execute_todo] backed up {} -> {}", target, *backup));
    // The digest is of the working copy as it stands before the turn. It is not taken from the
    // backup, which may already have existed.
    backups.push_back(TargetBackup{target, *backup, file_digest(target)});
  }
  return backups;
}

void print_prompt(const std::vector<std::string>& targets, const std::optional<std::string>& agent_session,
                  const std::string& prompt) {
  agent::stdout_line(fmt::format("[execute_todo] calling opencode: files={} opencode_session={}",
                                 list_debug_form(targets), debug_form(agent_session)));
  agent::stdout_line("");
  agent::stdout_line("===== FULL PROMPT TO OPENCODE =====");
  agent::stdout_line(prompt);
  agent::stdout_line("===== END PROMPT =====");
  agent::stdout_line("");
}

// The document skills for the staged targets; a new-file to-do without targets names the file
// its task type would make.
std::optional<std::string> skill_instructions_for(const todos::IpcTodoItem& todo, const std::vector<std::string>& staged) {
  std::vector<std::string> files = staged;
  if (files.empty() && todo.creates_new_file) {
    // The default name serves to choose the skills; no file is created here.
    if (auto name = default_new_file_name(todo.task_type, todo.description)) files.push_back(*name);
  }
  if (files.empty()) return std::nullopt;
  auto rendered = render_skill_resolver_documents(files);
  // A failed rendering leaves the skills out of the prompt rather than failing the to-do.
  if (!rendered) return std::nullopt;
  return std::move(rendered->text);
}

}  // namespace

core::Task<core::Result<std::string>> try_resolve_todo_agent_session(sessions::SessionManager& manager,
                                                                    const host::AppHandle& app, std::string session_id) {
  auto service = agent::create_opencode_agent_service(execution_config(app));
  auto resolved = co_await sessions::resolve_opencode_session(manager, std::move(session_id), std::move(service));
  if (!resolved) co_return core::fail(resolved.error().message());
  co_return std::move(*resolved);
}

core::Task<std::optional<std::string>> resolve_todo_agent_session(sessions::SessionManager& manager,
                                                                  const host::AppHandle& app, std::string session_id) {
  auto resolved = co_await try_resolve_todo_agent_session(manager, app, std::move(session_id));
  if (resolved) co_return std::move(*resolved);
  core::log::warn(kExecutionLog, "The meeting's agent session could not be resolved; the to-do runs in a task session",
                  {{"agent_error", resolved.error().message}});
  co_return std::nullopt;
}

MeetingFolders prepare_meeting_folders(const storage::StorageRoot& storage, const std::string& session_id) {
  const fs::path folder = storage::session_dir_path(storage, session_id);
  MeetingFolders folders{folder.string(), (folder / "output").string(), (folder / "backup").string()};
  // Each folder falls back on its own: metadata that names just an output folder leaves the
  // default backup folder in place. Without readable metadata both defaults stay.
  if (auto metadata = storage::load_session_metadata(storage, session_id)) {
    if (metadata->output_dir) folders.output_dir = *metadata->output_dir;
    if (metadata->backup_dir) folders.backup_dir = *metadata->backup_dir;
  }
  // Creation errors are not reported and the paths are returned either way, so a caller cannot
  // take them as proof that the folders exist. A folder that is already there is no error.
  std::error_code ignored;
  fs::create_directories(folders.output_dir, ignored);
  fs::create_directories(folders.backup_dir, ignored);
  return folders;
}

core::Task<agent::OpencodeAgentService> todo_execution_service(const host::AppHandle& app,
                                                          const std::optional<std::string>& meeting) {
  auto route = co_await model_jobs::resolve_model_job_route(execution_config(app), sidecars::ModelJobKind::TaskExecution);
  // With a meeting the job is begun for it and its service is taken; without one the service is
  // just built from the route.
  if (meeting) co_return model_jobs::begin_model_job(route, *meeting).service;
  co_return model_jobs::build_job_agent_service(route);
}

storage::StorageResult<std::string> backup_target_file(const storage::StorageRoot& storage, std::string_view session_id,
                                                       const std::string& target) {
  // The lock is held until the function returns, so staging the source and making its backup are
  // one step for others that take it. The entry and its newly_registered flag must come from the
  // same staging call.
  auto guard = storage::StagingGuard::lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  auto source = storage::stage_source_file(storage, session_id, target);
  if (!source) return std::unexpected(std::move(source.error()));
  auto backup = storage::ensure_staged_backup(storage, session_id, source->entry, source->newly_registered);
  if (!backup) return std::unexpected(std::move(backup.error()));
  return backup->string();
}

// There are three kinds of exit: refusals and cancels put the to-do back to pending, errors and
// failed turns mark it failed, and a turn that passes its checks completes it. The request is
// taken by value so that the coroutine owns its strings across suspensions.
core::Task<core::Status> execute_todo(sessions::SessionManager& manager, host::AppHandle app,
                                      TodoExecutionRequest request) {
  agent::stdout_line(fmt::format("[execute_todo] todo_id={} session_id={}", request.todo_id, debug_form(request.session_id)));
  std::string session_id = request.session_id.value_or("");
  // An id in the request wins, even an empty one. Otherwise the current meeting is asked, and
  // "default" is used when there is none.
  if (!request.session_id) session_id = (co_await manager.current_session_id()).value_or("default");
  agent::stdout_line("[execute_todo] workspace_id=" + session_id);
  const Execution run{manager, app, session_id, request.todo_id};
  const storage::StorageRoot storage = storage::resolve_sessions_root();

  auto inputs = load_todo_execution_inputs(storage, session_id);
  if (!inputs) co_return co_await run.fail(inputs.error().message, "Could not persist origin todo input failure");
  const todos::IpcTodoItem* todo = nullptr;
  for (const auto& item : inputs->todos) {
    if (item.id == request.todo_id) {
      todo = &item;
      break;
    }
  }
  if (todo == nullptr) {
    agent::stdout_line("[execute_todo] TODO NOT FOUND: " + request.todo_id);
    run.announce(TodoStatus::Failed, std::string(kTodoNotFound));
    co_await run.set(TodoStatus::Failed, std::string(kTodoNotFound));
    co_return core::fail(std::string(kTodoNotFound));
  }
  // A to-do that still waits for a file has not failed, so it stays pending and can run once a
  // file is attached.
  if (todo->attribution == todos::TodoAttribution::NeedsFile) co_return co_await run.back_to_pending(std::string(kTodoNeedsFile));
  // An absent target list and an empty one are treated alike. A to-do that makes a new file passes
  // without targets.
  if (!todo->creates_new_file && (!todo->target_files || todo->target_files->empty())) {
    co_return co_await run.back_to_pending(std::string(kTodoNotFiled));
  }
  const std::vector<std::string> declared = todo->target_files.value_or(std::vector<std::string>{});
  agent::stdout_line(fmt::format("[execute_todo] found todo: desc={} task_type={} target_files={}", todo->description,
                                 task_type_name(todo->task_type),
                                 todo->target_files ? fmt::format("Some({})", list_debug_form(declared)) : "None"));

  // Checked before staging, so a run that is already cancelled makes no working copies or backups.
  if (sessions::is_run_cancelled(request.cancel)) co_return co_await run.back_to_pending(std::string(kRunCancelled));

  // The declared targets are resolved against the context files and then staged. From here on the
  // work uses the staged paths, and declared serves the log.
  auto resolved = todos::resolve_todo_target_files(todo->target_files, inputs->context_files);
  if (!resolved) co_return co_await run.fail(resolved.error().message, "Could not persist origin target resolution failure");
  auto staged = storage::stage_files_for_agent(*resolved, storage, session_id);
  if (!staged) {
    co_return co_await run.fail(std::string(kStagingFailedPrefix) + staged.error().message(),
                                "Could not persist origin staging failure");
  }
  core::log::info(kExecutionLog, fmt::format("[dev-499] execute_todo run_id={} todo_id={} declared_targets={} "
                                       "resolved_target_files={}",
                                       debug_form(request.run_id), request.todo_id, list_debug_form(declared),
                                       list_debug_form(*staged)));

  const MeetingFolders folders = prepare_meeting_folders(storage, session_id);
  // The backups are made while this value is built, before the agent can edit anything.
  ExecutionContext context{&manager, app, storage, session_id, request.todo_id, request.run_id, folders.output_dir,
                           folders.backup_dir, *staged, back_up_targets(storage, session_id, *staged)};

  ExecuteTodoPromptInputs prompt_inputs{todo, &inputs->todos, inputs->summary, folders.session_dir,
                                        folders.backup_dir, folders.output_dir, *staged,
                                        skill_instructions_for(*todo, *staged)};
  std::string prompt = build_execute_todo_prompt(prompt_inputs);
  // Asked for this late so that a to-do refused above needs no agent session. An empty result is
  // allowed, and the turn then starts without a given session.
  if (!request.agent_session_id) request.agent_session_id = co_await resolve_todo_agent_session(manager, app, session_id);
  auto service = co_await todo_execution_service(app, request.session_id);
  // The service shares ownership of the hold, so the hold lasts at least as long as the service.
  service.account_hold = request.account_hold;
  // The turns about the meeting run in its folder: the agent's tools are bounded by it.
  service.directory = folders.session_dir;
  // Needs context.backups, so the context must be built first. It must also precede the turn,
  // which receives it as the state before the run.
  PreRunSnapshot snapshot = take_pre_run_snapshot(*staged, context.backups);
  // A run that is to make a new file has no target to verify: what it made is judged by the
  // output folder, never by the agent's reply.
  std::optional<OutputFolderListing> output_before;
  // Stays empty when there are staged targets, even for a to-do that makes a new file, and the
  // folder check after the turn is then skipped.
  if (todo->creates_new_file && staged->empty()) output_before = list_output_folder(folders.output_dir);
  print_prompt(*staged, request.agent_session_id, prompt);

  // The prompt and the snapshot are moved in, so the prompt has to be printed before this point.
  TaskTurnRequest turn{std::move(prompt), *staged, std::move(snapshot), request.agent_session_id,
                       folders.session_dir, format_todo_list_with_ids({*todo})};
  const std::optional<std::string> turn_session = request.agent_session_id;
  // An empty result means that the cancel won the race. Otherwise it holds the turn's outcome,
  // whether that succeeded or not.
  auto raced = co_await race_run_cancel(run_agent_task_turn(service, std::move(turn)), request.cancel);
  if (!raced) {
    agent::stdout_line("[execute_todo] cancelled while executing todo_id=" + request.todo_id);
    // The turn is stopped before the to-do becomes pending; otherwise it could be started again
    // while the old turn still works on the same files.
    co_await stop_cancelled_turn(std::move(service), turn_session);
    co_return co_await run.back_to_pending(std::string(kRunCancelled));
  }
  auto outcome = std::move(*raced);
  if (!outcome.success) {
    // The views hear of the failure first; the stored status follows.
    run.announce(TodoStatus::Failed, outcome.text);
    co_await run.set(TodoStatus::Failed, outcome.text);
    co_return core::fail(std::move(outcome.text));
  }
  // A turn that reports success still fails here if the folder shows no new file. If the agent
  // answers that it is done but the output folder is unchanged, the to-do ends with kNoNewFileMade
  // and no success is recorded.
  if (output_before && !made_a_file_since(*output_before, folders.output_dir)) {
    core::log::warn(kExecutionLog, "A new-file to-do's run made no file",
                    {{"todo_id", request.todo_id}, {"output_dir", folders.output_dir}});
    run.announce(TodoStatus::Failed, std::string(kNoNewFileMade));
    co_await run.set(TodoStatus::Failed, std::string(kNoNewFileMade));
    co_return core::fail(std::string(kNoNewFileMade));
  }
  // Recording comes before the status, so the to-do does not show as completed while its edits are
  // still being recorded. The status is then stored before the event, the reverse of the two
  // failure exits above.
  co_await record_execution_success(context, outcome.text);
  co_await run.set(TodoStatus::Completed, std::nullopt);
  run.announce(TodoStatus::Completed);
  co_return core::Status{};
}

}  // namespace quorvil::todo_commands
