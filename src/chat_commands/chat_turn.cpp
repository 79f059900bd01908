/*
 * Carries one chat message from its checks to the stored reply. run_chat_turn prepares attachments
 * first and only then registers a run, so early refusals come back as error text alone, while
 * later failures also send an error event. The prompt is built and the user message stored before
 * the agent is asked; an approval phrase can run to-dos instead. The exchange races against the
 * cancel signal and ends as cancelled, failed or finished. Failures to record the instruction or
 * store a message do not stop the turn.
 */
#include "chat_commands/chat_turn.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include "agent/event_log.h"
#include "agent/user_path_grants.h"
#include "artifacts/artifact_events.h"
#include "artifacts/artifact_store.h"
#include "chat/chat_history.h"
#include "chat/turn_files.h"
#include "chat/approval_phrases.h"
#include "chat_commands/chat_reply.h"
#include "chat_commands/enriched_prompt.h"
#include "chat_commands/media_transcripts.h"
#include "chat_commands/prompt_sections.h"
#include "core/clock.h"
#include "core/ids.h"
#include "core/text.h"
#include "core/utc_stamp.h"
#include "host/check_seam.h"
#include "model_jobs/model_job_start.h"
#include "settings/settings_state.h"
#include "storage/account_scope.h"
#include "storage/staged_files.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "todo_commands/todo_ops_apply.h"
#include "workstream/unified_run.h"

namespace quorvil::chat_commands {

using namespace boost::asio::experimental::awaitable_operators;

namespace {

// What the message becomes before a run exists. stage_attachments fills only attachments;
// run_chat_turn then sets base_message to the user's text, or to a fixed sentence when that is
// blank, and builds prompt from it with the attachment names and any media transcripts.
struct PreparedTurn {
  chat::TurnAttachments attachments;
  std::string base_message;
  std::string prompt;
};

core::Result<PreparedTurn> stage_attachments(const SendMessageParams& params, const storage::StorageRoot& root) {
  PreparedTurn turn;
  if (params.attachments && !params.attachments->empty()) {
    // A new folder per turn keeps uploads with the same name in different messages apart.
    const auto folder = chat::chat_attachments_dir(root, params.session_id) / core::new_uuid();
    QV_TRY(chat::stage_inline_attachments(*params.attachments, folder, turn.attachments));
  }
  return turn;
}

// Empty when the app has no states or no settings state. The language is copied out while the
// mutex is held; a reference would outlive the lock.
std::string settings_language(const host::AppHandle& app) {
  if (!app.states) return {};
  auto state = app.states->try_state<settings::SettingsState>();
  if (!state) return {};
  std::lock_guard lock(state->mutex());
  return state->locked_settings().language;
}

// An unresolved config falls back to the defaults, so the turn still goes on to the agent; if the
// exchange then fails, model_refusal resolves the config again to name the reason.
settings::OpencodeConfig chat_model_config(const host::AppHandle& app) {
  auto config = workstream::resolve_meeting_model_config(app);
  if (config) return std::move(*config);
  return settings::default_app_config().opencode;
}

// Why the key file and the account give the turns no way to a model, as the finish says it:
// the key file's error, the credentials' or that no model provider is configured.
std::optional<std::string> model_refusal(const host::AppHandle& app) {
  auto config = workstream::resolve_meeting_model_config(app);
  if (!config) return config.error().message;
  return workstream::meeting_model_refusal(*config);
}

// text and rawMessage differ only when the message is blank: for two spaces and one file, text is
// the fixed review sentence while rawMessage keeps the two spaces. A failed write is ignored and
// sends no event.
void record_instruction(const host::AppHandle& app, const SendMessageParams& params, const PreparedTurn& turn) {
  core::Json names = core::Json::array();
  for (const auto& name : turn.attachments.names) names.push_back(name);
  artifacts::NewArtifact request{params.session_id, artifacts::ArtifactType::UserInstruction,
                                 artifacts::ArtifactCreator::User, {},
                                 core::Json{{"text", turn.base_message},
                                            {"rawMessage", params.message},
                                            {"attachments", std::move(names)},
                                            {"clientMessageId", params.client_message_id
                                                                    ? core::Json(*params.client_message_id)
                                                                    : core::Json(nullptr)}},
                                 core::Json{{"source", "chat"}}};
  auto created = artifacts::create_artifact(storage::account_artifacts_dir(), request);
  if (created) (void)artifacts::emit_artifact_event(app, "artifact:created", *created);
}

void store_message(const storage::StorageRoot& root, const std::string& session_id, std::string role,
                   std::string content, std::vector<chat::ChatMessageAttachment> attachments) {
  // role is copied, not moved, because the failure line below still prints it.
  chat::ChatMessage message{role, std::move(content), core::format_utc_stamp(core::now_utc()), std::move(attachments)};
  if (auto appended = chat::append_chat_message(root, session_id, message); !appended) {
    print_turn_line(fmt::format("[send_message] Failed to append {} chat message: {}", role, appended.error().message()));
  }
}

core::Task<agent::OpencodeAgentService> begin_task_job(const ChatTurnContext& context, std::string meeting_id) {
  if (context.begin_job) co_return co_await context.begin_job(std::move(meeting_id));
  auto config = chat_model_config(context.app);
  print_turn_line(fmt::format("[send_message] opencode config: base_url={}, port={}", config.base_url, config.port));
  auto route = co_await model_jobs::resolve_model_job_route(std::move(config), sidecars::ModelJobKind::TaskExecution);
  co_return model_jobs::begin_model_job(route, meeting_id).service;
}

// The prompt the agent reads, or the failure text of the run.
core::Task<core::Result<std::string>> enriched_prompt(const ChatTurnContext& context, const SendMessageParams& params,
                                                     const std::string& prompt,
                                                     std::vector<todos::TodoGroupSignature>& signatures) {
  auto context_files = co_await context.manager.current_context_files();
  auto staged = storage::stage_files_for_agent(context_files, storage::resolve_sessions_root(), params.session_id);
  if (!staged) {
    co_return core::fail(fmt::format("Cannot safely stage chat files: {}", staged.error().message()));
  }
  TodoListView view{todos::render_todo_list_view, todos::todo_group_signatures};
  // The to-dos are grouped by the asked meeting's own files, those its to-do block is checked
  // against: the open meeting's list is another meeting's when the question is not about it.
  const auto attached = co_await todo_commands::session_attached_files(context.manager, params.session_id);
  TurnSpeakerState speakers(storage::resolve_sessions_root(), params.session_id);
  auto artifact = build_artifact_context(params.session_id, attached, view, &speakers);
  // Handed back beside the prompt because run_chat_turn passes the signatures on to the reply
  // step; a failure above leaves them untouched.
  signatures = artifact.signatures;
  // The speaker state that served the artifact text is passed on, so build_enriched_prompt can use
  // it instead of creating its own.
  EnrichedPromptInputs inputs{prompt, artifact.text, std::move(*staged), params.session_id,
                              settings_language(context.app), {}, &speakers};
  co_return build_enriched_prompt(inputs);
}

// The exchange raced against the run's cancel signal; none when the signal came first.
core::Task<std::optional<ExchangeOutcome>> exchange_or_cancel(TurnExchange exchange,
                                                              const host::ChatRunRegistration& run) {
  // The || operator cancels the side that is still running once the other completes, so a stop
  // also cancels the exchange in progress. Index 0 is the exchange, index 1 the signal.
  auto raced = co_await (exchange_with_retries(std::move(exchange)) || run.cancelled().wait());
  if (raced.index() == 1) co_return std::nullopt;
  co_return std::move(std::get<0>(raced));
}

// The attachment paths staged for the agent (documents get working copies in output/), and
// the names of the working copies this staging made first.
struct StagedAttachments {
  std::vector<std::string> paths;
  std::set<std::string, std::less<>> fresh_copies;
};

core::Result<StagedAttachments> stage_attached_files(const storage::StorageRoot& root, const std::string& session_id,
                                                     const std::vector<std::filesystem::path>& attached) {
  std::vector<std::string> texts;
  for (const auto& path : attached) texts.push_back(path.string());
  const auto output = storage::session_dir_path(root, session_id) / "output";
  // Listed before staging, since afterwards a new copy cannot be told from one made by an earlier
  // turn. With a.docx already in output/ and staging answering a.docx and b.docx there, only
  // b.docx counts as fresh.
  const auto before = chat::folder_entry_names(output);
  auto staged = storage::stage_files_for_agent(texts, root, session_id);
  if (!staged) return core::fail(fmt::format("Cannot safely stage attached files: {}", staged.error().message()));
  StagedAttachments out;
  for (auto& path : *staged) {
    const std::filesystem::path copy(path);
    if (copy.parent_path().filename() == "output" && !before.contains(copy.filename().string())) {
      out.fresh_copies.insert(copy.filename().string());
    }
    out.paths.push_back(std::move(path));
  }
  return out;
}

// What watches the chat learns which message opened this run and what it carried.
void note_turn_for_watchers(const SendMessageParams& params, const std::string& run_id,
                            const chat::TurnAttachments& attachments) {
  // An absent client id is passed as an empty string, and the message is the raw text, even when
  // it is blank.
  host::ChatMessageSighting sighting{run_id, params.session_id, params.client_message_id.value_or(""),
                                     params.message, {}};
  for (const auto& path : attachments.paths) sighting.file_paths.push_back(path.string());
  host::check_seam().observe_chat_message(sighting, storage::active_account_scope());
}

}  // namespace

ApproveAndExecute approver(const ChatTurnContext& context) {
  if (context.approve) return context.approve;
  // Gives callers something to await in either case, so they need not test for an unset approve.
  return [](std::string) -> core::Task<std::optional<ApproveOutcome>> { co_return std::nullopt; };
}

core::Json send_message_result_json(const SendMessageResult& result) {
  core::Json out{{"runId", result.run_id}};
  if (result.terminal_error) {
    out["terminalError"] = core::Json{{"runId", result.terminal_error->run_id},
                                      {"sessionId", result.terminal_error->session_id},
                                      {"error", result.terminal_error->error}};
    if (result.terminal_error->advice) out["terminalError"]["advice"] = *result.terminal_error->advice;
  }
  return out;
}

core::Task<core::Result<SendMessageResult>> run_chat_turn(SendMessageParams params, ChatTurnContext context) {
  print_turn_line(fmt::format("[send_message] ENTER session_id={} message='{}'", params.session_id,
                              first_characters(params.message, 100)));
  // Checked before any path is built from it: the id becomes part of folder paths under the
  // sessions root.
  if (!storage::is_plain_path_component(params.session_id)) {
    co_return core::fail(fmt::format("Invalid path: {}", storage::kInvalidSessionId));
  }
  const bool has_text = !core::trim(params.message).empty();
  // Entries in filePaths do not count here: without text or uploaded attachments the turn is
  // refused.
  if (!has_text && (!params.attachments || params.attachments->empty())) co_return core::fail(std::string(kEmptyMessage));

  const auto root = storage::resolve_sessions_root();
  auto staged = stage_attachments(params, root);
  if (!staged) co_return core::fail(staged.error().message);
  PreparedTurn turn = std::move(*staged);
  // Only uploaded files are added to the meeting's context files, because the paths from filePaths
  // join turn.attachments after this step. The outcome is dropped, so the turn goes on either way.
  if (!turn.attachments.paths.empty()) {
    std::vector<std::string> added;
    for (const auto& path : turn.attachments.paths) added.push_back(path.string());
    (void)co_await context.manager.add_session_context_files(std::move(added));
  }
  if (params.file_paths) chat::add_attachment_file_paths(*params.file_paths, turn.attachments);
  turn.base_message = has_text ? params.message : std::string(kNoTextBaseMessage);
  turn.prompt = build_basic_message(turn.base_message, turn.attachments.names);
  if (!turn.attachments.media.empty()) {
    print_turn_line(fmt::format("[send_message] detected {} uploaded audio/video attachment(s) for transcription",
                                turn.attachments.media.size()));
    turn.prompt = co_await append_media_transcripts(turn.prompt, turn.attachments.media,
                                                    app_voice_transcriber(context.app));
  }

  // The run id exists only from here on, so the steps above have no run to report events for or to
  // cancel, media transcription included.
  const std::string run_id = core::new_uuid();
  TurnEvents events{context.app, run_id, params.session_id};
  // Registered before "running" goes out, so a stop sent in answer to that event finds the run.
  auto run = context.cancel.register_run(params.session_id, run_id);
  events.status("running");
  note_turn_for_watchers(params, run_id, turn.attachments);
  auto images = chat::inline_image_candidates(turn.attachments.images);
  if (images.left_out) events.notice("image_not_viewable");
  record_instruction(context.app, params, turn);

  auto job_agent = co_await begin_task_job(context, params.session_id);
  // The hold and the folder are set before the agent goes to the reply step and the exchange, so
  // both get an agent that carries them.
  job_agent.account_hold = context.account;
  // The meeting's turns run in its folder, where the agent's file guard and sandbox bound them.
  job_agent.directory = storage::session_dir_path(root, params.session_id).string();
  agent::write_user_path_grants(params.message);

  std::vector<todos::TodoGroupSignature> signatures;
  auto prompt = co_await enriched_prompt(context, params, turn.prompt, signatures);
  if (!prompt) {
    // Released before the error event, as on the later ends, so the run is no longer registered
    // when listeners hear that it is over.
    run.release();
    events.error(prompt.error().message);
    co_return core::fail(prompt.error().message);
  }
  print_turn_line(fmt::format("[send_message] calling agent.run_task, prompt length={}", prompt->size()));
  print_turn_line(fmt::format("[send_message] enriched_prompt preview: {}", first_characters(*prompt, 300)));
  agent::append_opencode_event_log(context.app, params.session_id, "prompt", *prompt);
  // Stored only once the prompt exists, so a failed preparation leaves no message in the history.
  // The raw text is kept, not the enriched prompt.
  store_message(root, params.session_id, "user", params.message, chat::chat_message_attachments(turn.attachments.paths));

  // An approval phrase with no runnable to-dos goes on to the agent as an ordinary message. With
  // some, the text that comes back from the approved run is the reply and no exchange takes place;
  // the cancel signal is not watched on this path.
  if (chat::is_approval_phrase(params.message) && session_has_runnable_todos(root, params.session_id)) {
    run.release();
    auto text = co_await approve_and_execute_from_chat(params.session_id, approver(context));
    finish_assistant_reply(context.app, root, params.session_id, run_id, text);
    co_return SendMessageResult{run_id, std::nullopt};
  }

  // Built before job_agent is moved into the exchange below, and with a start time taken before
  // the agent works.
  ReplyTurn reply_turn{context, events, params.message, std::chrono::system_clock::now(), signatures, job_agent};
  auto attached = stage_attached_files(root, params.session_id, turn.attachments.paths);
  if (!attached) {
    run.release();
    events.error(attached.error().message);
    co_return core::fail(attached.error().message);
  }
  reply_turn.fresh_copies = std::move(attached->fresh_copies);
  TurnExchange exchange{context.manager, std::move(job_agent), events, std::move(*prompt), std::move(images.images),
                        std::move(attached->paths)};
  auto outcome = co_await exchange_or_cancel(std::move(exchange), run);
  run.release();
  // outcome has two layers: an empty optional is a cancelled run, a held error is a failed
  // exchange. A cancelled run stores no assistant message and returns without a terminal error;
  // the "cancelled" event is what tells the client.
  if (!outcome) {
    print_turn_line(fmt::format("[send_message] cancelled by user for session={}", params.session_id));
    events.error("cancelled");
    co_return SendMessageResult{run_id, std::nullopt};
  }
  if (!*outcome) {
    const std::string error = outcome->error().message();
    print_turn_line(fmt::format("[send_message] opencode error: {}", error));
    // For an error "timeout" the history gets "Error: timeout", while the event and the result
    // carry "Opencode error: timeout".
    store_message(root, params.session_id, "assistant", "Error: " + error, {});
    const std::string shown = "Opencode error: " + error;
    // Without a way to a model the agent's error says little: the sentence the finish gives
    // for the same key file goes above it.
    auto advice = model_refusal(context.app);
    // advice is copied into the event because the result below takes the original by move.
    events.error(shown, advice);
    co_return SendMessageResult{run_id, ChatTerminalError{run_id, params.session_id, shown, std::move(advice)}};
  }
  print_turn_line(fmt::format("[send_message] opencode returned OK, len={}", (*outcome)->output.size()));
  agent::append_opencode_event_log(context.app, params.session_id, "response", (*outcome)->output);
  co_await finish_chat_reply(std::move(reply_turn), std::move((*outcome)->output));
  co_return SendMessageResult{run_id, std::nullopt};
}

}  // namespace quorvil::chat_commands
