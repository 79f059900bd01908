/*
 * Carries a prepared request through one model exchange and turns the answer into an outcome.
 * run_summary_todos_job wraps run_unified_summary_todos in the job and memory scopes; the run gets
 * its exchange from the begin_job seam, for which begin_meeting_summary_job builds one from
 * credentials, route and service. The attempt guard is asked before the prompt is sent, after the
 * answer is parsed, and again before the locale is stored. Vocabulary scores and the locale are
 * written only after the answer has passed its checks.
 */
#include "workstream/unified_run.h"

#include <mutex>

#include "account/auth_state.h"
#include "agent/agent_tasks.h"
#include "agent/event_log.h"
#include "agent/provider_credentials.h"
#include "agent/task_folder.h"
#include "core/text.h"
#include "model_jobs/job_route.h"
#include "model_jobs/model_job_scope.h"
#include "memory/account_memory.h"
#include "meeting_vocabulary/selection_write.h"
#include "model_jobs/model_job_start.h"
#include "settings/meeting_locale.h"
#include "settings/settings_state.h"
#include "storage/account_scope.h"
#include "storage/speaker_names.h"
#include "storage/transcript_store.h"
#include "summary/summary_corrections.h"
#include "summary/transcript_language.h"
#include "vocabulary/correction_notes.h"
#include "workstream/participant_cleanup.h"
#include "workstream/participants_line.h"
#include "workstream/tagged_sections.h"
#include "workstream/unified_reply.h"

namespace quorvil::workstream {
namespace {

void log_exchange(const UnifiedRunSeams& seams, std::string_view session_id, std::string_view stage,
                  std::string_view text) {
  if (seams.app) agent::append_opencode_event_log(*seams.app, session_id, stage, text);
}

// A run without a guard is never superseded.
bool attempt_superseded(const UnifiedRunSeams& seams) { return seams.attempt_current && !seams.attempt_current(); }

// The code stored as the meeting's summary locale when it has none: the locale's own, else
// the one the answer named.
std::optional<std::string> locale_to_keep(const std::optional<std::string>& summary_locale, std::string_view answer) {
  if (summary_locale) return summary_locale;
  // A language merely detected from the transcript is not kept: with no stored locale and none
  // named in the answer, nothing is stored. With "fr" stored and "de" named, "fr" stays.
  if (const auto* named = output_locale_from_response(answer)) return named->code;
  return std::nullopt;
}

}  // namespace

bool automatic_speaker_names_on(const host::AppHandle& app) {
  auto state = app.states ? app.states->try_state<settings::SettingsState>() : nullptr;
  if (!state) return false;
  // The setting is copied into the return value while the lock is still held.
  std::lock_guard lock(state->mutex());
  return state->locked_settings().automatic_speaker_names;
}

const summary::Language& answer_language(const std::optional<std::string>& summary_locale, std::string_view answer,
                                         const std::vector<storage::TranscriptLine>& stored_lines) {
  if (summary_locale) {
    // A stored code that matches no known language does not fail the run; the choice falls through
    // to the answer and then to the transcript.
    if (const auto* language = summary::normalize_language_code(*summary_locale)) return *language;
  }
  if (const auto* named = output_locale_from_response(answer)) return *named;
  return summary::transcript_summary_language(stored_lines);
}

core::Result<settings::OpencodeConfig> resolve_meeting_model_config(const std::optional<host::AppHandle>& app) {
  auto keys = settings::load_api_keys_config();
  if (!keys) return core::fail("Failed to load API keys config: " + keys.error().message);
  return resolve_meeting_relay_credentials(app, std::move(keys->opencode));
}

core::Result<settings::OpencodeConfig> resolve_meeting_relay_credentials(const std::optional<host::AppHandle>& app,
                                                                          settings::OpencodeConfig config) {
  // Without an application or its states, the flags keep their defaults and the token source stays
  // empty.
  agent::AuthRuntimeFlags flags;
  agent::LoginTokenSource token;
  if (app && app->states) {
    if (auto auth = app->states->try_state<settings::AuthConfigState>()) {
      const auto routing = auth->get();
      flags.through_server = routing.routing_mode == settings::RoutingMode::VelterandServer;
      flags.login_token = routing.credential_source == settings::CredentialSource::DesktopLoginToken;
    }
    if (auto signed_in = app->states->try_state<account::AuthState>(); signed_in && signed_in->token_store) {
      // Only the store is captured, so the token is read when the source is called, not here.
      token = [store = signed_in->token_store] { return store->load(); };
    }
  }
  return agent::resolve_relay_credentials(std::move(config), flags, token);
}

std::optional<std::string> meeting_model_refusal(const settings::OpencodeConfig& config) {
  const auto credentials = agent::select_provider_credentials(config);
  // Invalid credentials refuse whatever the override setting is; absent ones refuse only when
  // override_global_config is true.
  if (const auto* invalid = std::get_if<agent::InvalidCredentials>(&credentials)) return invalid->message;
  if (std::holds_alternative<agent::CredentialsUnavailable>(credentials) && config.override_global_config) {
    return std::string(kNoModelProvider);
  }
  return std::nullopt;
}

core::Task<core::Result<model_jobs::ModelJobRoute>> meeting_summary_job_route(std::optional<host::AppHandle> app) {
  auto config = QV_CO_TRY(resolve_meeting_model_config(app));
  // The refusal has to be asked before the next statement moves the configuration away.
  if (auto refusal = meeting_model_refusal(config)) co_return core::fail(std::move(*refusal));
  model_jobs::ModelJobRoute route =
      co_await model_jobs::resolve_model_job_route(std::move(config), sidecars::ModelJobKind::MeetingSummary);
  co_return route;
}

UnifiedExchange task_exchange(agent::OpencodeAgentService service) {
  // The returned task reads `service` from this closure, so the exchange must outlive every task
  // it hands out. The run does this by keeping it in `job` across the await.
  return [service = std::move(service)](std::string prompt) -> core::Task<core::Result<UnifiedExchangeReply>> {
    // Each prompt gets a folder of its own, held as a local until the turn is over.
    const agent::TaskFolder folder = QV_CO_TRY(agent::TaskFolder::create());
    auto result = co_await agent::run_task(service, folder, std::move(prompt));
    if (!result) co_return core::fail(result.error().message());
    // A turn that ended as Failed is not an error here: its output travels on with the flag, so
    // the run can log it and quote it in its failure.
    co_return UnifiedExchangeReply{result->output, result->status == agent::TaskStatus::Failed};
  };
}

core::Task<core::Result<UnifiedExchange>> begin_meeting_summary_job(
    std::string session_id, std::optional<host::AppHandle> app,
    std::shared_ptr<const core::AsyncRwLock::ReadGuard> account_hold,
    std::function<void(const agent::TurnRetry&)> on_retry) {
  auto resolved = co_await meeting_summary_job_route(std::move(app));
  const auto route = QV_CO_TRY(std::move(resolved));
  auto job = model_jobs::begin_model_job(route, session_id);
  // Both are set before the service moves into the exchange, which then keeps the account hold for
  // as long as it lives.
  job.service.account_hold = std::move(account_hold);
  job.service.on_retry = std::move(on_retry);
  co_return task_exchange(std::move(job.service));
}

core::Task<core::Result<UnifiedSummaryOutcome>> run_unified_summary_todos(storage::StorageRoot root,
                                                                          UnifiedRequestInput input,
                                                                          UnifiedRunSeams seams) {
  auto& runtime = core::Runtime::global();
  // Whatever the caller put in this flag is replaced.
  input.participant_labels = seams.app && automatic_speaker_names_on(*seams.app);
  // The memory context is the task's; the preparation runs on a blocking thread.
  auto memory_context = memory::current_memory_job_context();
  // Capturing `root` and `input` by reference works because this coroutine's frame stays alive,
  // suspended, until the blocking work returns. The later blocking lambdas rely on the same.
  auto prepare = [&root, &input, memory_context] {
    return prepare_unified_request(root, input, memory_context.get());
  };
  auto prepared_read = co_await runtime.run_blocking(std::move(prepare));
  auto prepared = QV_CO_TRY(std::move(prepared_read));
  log_exchange(seams, input.session_id, "unified-prompt", prepared.prompt.text);
  auto load_notes = [&root, &input] { return vocabulary::load_merged_correction_notes(root, input.session_id); };
  auto loaded_notes = co_await runtime.run_blocking(std::move(load_notes));
  // Unreadable correction notes do not stop the run; it goes on with none.
  auto notes = loaded_notes ? std::move(*loaded_notes) : std::vector<vocabulary::CorrectionNote>{};

  // The job begins only after the preparation has succeeded, so a changed transcript or missing
  // document fails without starting one.
  auto started = co_await seams.begin_job();
  auto job = QV_CO_TRY(std::move(started));
  if (attempt_superseded(seams)) co_return core::fail(std::string(kSupersededBeforeSummary));
  auto reply = co_await job(prepared.prompt.text);
  if (!reply) {
    log_exchange(seams, input.session_id, "unified-error", reply.error().message);
    co_return core::fail("Unified extraction failed: " + reply.error().message);
  }
  const auto stripped = strip_participant_cleanup_blocks(reply->text);
  // A reference into `stripped`, which must therefore stay alive and unmoved until the outcome is
  // filled.
  const std::string& answer = stripped.text;
  const auto cleanup = read_participant_cleanup(prepared.labels, stripped.content);
  log_exchange(seams, input.session_id, "unified-response", answer);
  // The failed flag is tested before the blank check, so a failed turn with blank output reports
  // "Unified extraction failed: " and not the empty-answer message.
  if (reply->failed) co_return core::fail("Unified extraction failed: " + std::string(core::trim(answer)));
  if (core::trim(answer).empty()) co_return core::fail(std::string(kEmptyUnifiedAnswer));
  // This must precede insert_participants_line: participant references may enter the summary only
  // from there, so one found in the model's own text ends the run.
  if (answer.find("@participants:") != std::string::npos) co_return core::fail(std::string(kParticipantReferencesInAnswer));

  const auto& language = answer_language(prepared.summary_locale, answer, prepared.stored_lines);
  const bool action_items = !prepared.template_choice || prepared.template_choice->action_items;
  auto parsed = QV_CO_TRY(parse_unified_response(answer, language, input.context_paths, notes, action_items));

  auto read_names = [&root, &input] { return storage::load_speaker_names(root, input.session_id); };
  auto names = co_await runtime.run_blocking(std::move(read_names));
  if (!names) co_return core::fail(names.error().message());
  // The names are read again because they may have been edited during the exchange. With revision
  // 4 at preparation and 5 now, the answer is dropped, since it was written for the earlier names.
  if (names->revision != prepared.speaker_revision) co_return core::fail(std::string(kSpeakerNamesChanged));
  if (attempt_superseded(seams)) co_return core::fail(std::string(kSupersededDuringSummary));

  const bool template_has_text = prepared.template_choice && prepared.template_choice->structure;
  // Inserted before the validation below, so the added line is checked along with the model's
  // prose.
  parsed.summary = insert_participants_line(parsed.summary, language, prepared.stored_lines, cleanup,
                                            template_has_text);
  QV_CO_TRY(validate_summary_references(parsed.summary, prepared.stored_lines));
  QV_CO_TRY(check_reference_markup(parsed.todos, parsed.human_only, parsed.title));
  // Scoring waits until the checks above have passed, so a rejected answer leaves the vocabulary
  // as it was. It reads the whole answer, not the parsed summary.
  if (prepared.scoring) {
    auto score = [&root, &input, &prepared, &answer] {
      meeting_vocabulary::apply_vocabulary_scores(root, *prepared.scoring, input.session_id, answer);
    };
    co_await runtime.run_blocking(std::move(score));
  }
  // Utterance tokens have meaning only in the index of the very prompt that was sent, so the index
  // is kept with it.
  resolve_todo_utterances(parsed.todos, parsed.human_only, prepared.prompt.index);

  if (auto code = locale_to_keep(prepared.summary_locale, answer)) {
    auto keep = [&root, &input, &seams, code = *code]() -> core::Status {
      if (!seams.attempt_current) return settings::ensure_meeting_locale(root, input.session_id, code);
      // The guard is asked again under the lock, so that the check and the write are one step for
      // other holders of that lock. If the attempt was superseded while waiting, nothing is stored
      // and the run fails.
      std::lock_guard lock(storage::speaker_storage_lock());
      if (!seams.attempt_current()) return core::fail(std::string(kSupersededDuringSummary));
      return settings::ensure_meeting_locale(root, input.session_id, code);
    };
    auto kept = co_await runtime.run_blocking(std::move(keep));
    // A locale that cannot be stored ends the run without an outcome.
    QV_CO_TRY(std::move(kept));
  }

  UnifiedSummaryOutcome outcome;
  outcome.summary = std::move(parsed.summary);
  // Corrections touch the summary after its references were validated, and leave those references
  // alone.
  summary::apply_correction_notes_outside_references(outcome.summary, notes);
  outcome.todos = std::move(parsed.todos);
  outcome.human_only = std::move(parsed.human_only);
  outcome.response_text = answer;
  outcome.title = std::move(parsed.title);
  outcome.speaker_revision = prepared.speaker_revision;
  outcome.language = language;
  outcome.action_items = action_items;
  co_return outcome;
}

core::Task<core::Result<UnifiedSummaryOutcome>> run_summary_todos_job(storage::StorageRoot root,
                                                                      UnifiedRequestInput input,
                                                                      UnifiedRunSeams seams) {
  // Stays empty when no account is active.
  std::optional<std::string> storage_scope;
  if (const auto user = storage::active_account_scope()) storage_scope = storage::account_scope_for_user(*user);
  auto run = run_unified_summary_todos(std::move(root), std::move(input), std::move(seams));
  auto scoped = model_jobs::run_in_model_job_scope(std::move(storage_scope), std::move(run));
  // The memory scope must enclose the run, which asks for the current memory context when it
  // prepares the prompt.
  co_return co_await memory::with_memory_scope(std::move(scoped));
}

}  // namespace quorvil::workstream
