/*
 * Runs a model job that writes a meeting's summary again and publishes the answer. The prompt is
 * prepared together with the speaker state it was built from, and that state travels with the
 * accepted answer as the expectation for the save. The answer is cleaned, checked and given its
 * participants line, then composed with the stored to-dos and human-only items before the session
 * manager saves it. Storage work goes to blocking threads, and the order of checks decides which
 * failure the caller sees. Announcing the saved summary comes last and cannot undo it.
 */
#include "workstream/summary_recorrection.h"

#include "agent/event_log.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/text.h"
#include "core/utc_stamp.h"
#include "meeting_vocabulary/correction_job.h"
#include "meeting_vocabulary/selection_write.h"
#include "memory/account_memory.h"
#include "model_jobs/job_route.h"
#include "model_jobs/model_job_scope.h"
#include "model_jobs/model_job_start.h"
#include "sessions/agent_session.h"
#include "sessions/summary_announcements.h"
#include "settings/api_keys_config.h"
#include "settings/meeting_locale.h"
#include "storage/account_scope.h"
#include "storage/speaker_names.h"
#include "summary/citations_block.h"
#include "summary/summary_corrections.h"
#include "todos/todo_store.h"
#include "workstream/action_items_store.h"
#include "workstream/participants_line.h"
#include "workstream/summary_composition.h"
#include "workstream/summary_generation.h"
#include "workstream/summary_recorrection_prompt.h"
#include "workstream/tagged_sections.h"
#include "workstream/unified_reply.h"
#include "workstream/unified_run.h"

namespace quorvil::workstream {
namespace {

constexpr std::string_view kRecorrectionTarget = "quorvil::workstream";

// The job's accepted answer: the summary, the answer without its clean-up blocks, and what the
// publication is checked against.
struct RecorrectedAnswer {
  std::string summary;
  // Has lost only the participant clean-up blocks. Citations and utterance tokens are still in it,
  // since the citation context is prepared from this text and not from `summary`.
  std::string response_text;
  sessions::SummaryExpectation expected;
};

void log_job(const SummaryRecorrectionInput& input, std::string_view label, std::string_view text) {
  agent::append_opencode_event_log(input.app, input.session_id, label, text);
}

// The summary text of an accepted answer, before its post-processing.
std::string answer_summary_text(std::string_view answer) {
  // Locale and score blocks go first, so that the trim and the citations-block removal work on the
  // summary text alone. Utterance tokens are stripped from what remains.
  auto text = strip_vocabulary_scores_blocks(strip_output_locale_blocks(answer));
  return summary::strip_utterance_tokens(summary::strip_citations_block(core::trim(text)));
}

// Ok(none): the job ended without a message (a transient route error).
core::Task<core::Result<std::optional<RecorrectedAnswer>>> run_summary_recorrection_job(
    const SummaryRecorrectionInput& input) {
  auto& runtime = core::Runtime::global();
  const auto& root = input.root;
  SummaryRecorrectionPromptInput prompt_input{input.session_id,          input.lines,         input.context_paths,
                                              input.parsed_files,        input.correction_notes_text,
                                              input.prior_summary,       automatic_speaker_names_on(input.app)};
  // Fetched in the task before the switch to a blocking thread. The closure keeps its own copy of
  // the handle, so the raw pointer passed on stays valid while the prompt is prepared.
  auto memory_context = memory::current_memory_job_context();
  auto prepare = [&root, &prompt_input, memory_context] {
    return prepare_summary_recorrection(root, prompt_input, memory_context.get());
  };
  auto prepared_read = co_await runtime.run_blocking(std::move(prepare));
  auto prepared = QV_CO_TRY(std::move(prepared_read));
  log_job(input, "recorrect-summary-prompt", prepared.prompt);

  auto begun = co_await begin_meeting_summary_service(input.app, input.session_id, input.account_hold);
  auto service = QV_CO_TRY(std::move(begun));
  // No service means a transient route error. An empty success is passed up, and the caller turns
  // it into the message that the model did not respond.
  if (!service) co_return std::optional<RecorrectedAnswer>{};
  auto agent_session = co_await sessions::resolve_opencode_session(input.manager, input.session_id, *service);
  std::optional<std::string> session_id;
  // Failing to resolve an agent session does not end the job: the exchange is then made without a
  // session id.
  if (agent_session) session_id = std::move(*agent_session);
  auto exchange = meeting_vocabulary::agent_correction_exchange(std::move(*service), std::move(session_id));
  auto reply = co_await exchange(prepared.prompt);
  // An exchange can fail in two ways. Here no reply came at all; further down a reply did arrive
  // but is of kind Failed, and its text is then the error message.
  if (!reply) {
    log_job(input, "recorrect-summary-error", reply.error().message);
    co_return core::fail("Could not regenerate summary: " + reply.error().message);
  }
  // The clean-up blocks are separated before anything else looks at the answer. Their content is
  // read against the labels made for this prompt, and the result feeds the participants line.
  const auto stripped = strip_participant_cleanup_blocks(reply->text);
  const std::string& answer = stripped.text;
  const auto cleanup = read_participant_cleanup(prepared.labels, stripped.content);
  log_job(input, "recorrect-summary-response", answer);
  const auto trimmed = core::trim(answer);
  // Tested before the empty check, so a failed turn without text is still reported as failed and
  // not as an empty response.
  if (reply->kind == meeting_vocabulary::CorrectionTurn::Kind::Failed) {
    co_return core::fail("Summary regen failed: " + std::string(trimmed));
  }
  if (trimmed.empty()) co_return core::fail(std::string(kEmptySummaryRegenAnswer));
  // The clean-up blocks are already gone, so a marker found now sits in the remaining answer,
  // which is refused instead of published with it.
  if (answer.find("@participants:") != std::string::npos) co_return core::fail(std::string(kParticipantReferencesInAnswer));

  const summary::Language* language = nullptr;
  // The locale stored when the prompt was prepared wins if it normalizes. Otherwise the one the
  // answer declares is used, and with neither nothing is written to the meeting's locale.
  if (prepared.summary_locale) language = summary::normalize_language_code(*prepared.summary_locale);
  if (!language) language = output_locale_from_response(answer);
  if (language) {
    auto keep = [&root, &input, code = language->code] { return settings::ensure_meeting_locale(root, input.session_id, code); };
    auto kept = co_await runtime.run_blocking(std::move(keep));
    QV_CO_TRY(std::move(kept));
  }
  std::string summary_text = answer_summary_text(answer);

  auto read_names = [&root, &input] { return storage::load_speaker_names(root, input.session_id); };
  auto names = co_await runtime.run_blocking(std::move(read_names));
  if (!names) co_return core::fail(names.error().message());
  // The model may have taken long enough for a speaker to be renamed. If the prompt was built at
  // revision 4 and storage now holds 5, the answer is refused. The same revision goes into the
  // expectation for the save.
  if (names->revision != prepared.speaker_revision) co_return core::fail(std::string(kSpeakerNamesChanged));

  const auto& choice = prepared.template_choice;
  // Needs a template that leaves action items out; without a template choice the placeholder stays
  // in the text.
  if (choice && !choice->action_items) summary_text = drop_action_items_placeholder(summary_text);
  const auto& heading_language = answer_language(prepared.summary_locale, answer, prepared.stored_lines);
  // The last argument is true only when a template was chosen and has a structure of its own.
  summary_text = insert_participants_line(summary_text, heading_language, prepared.stored_lines, cleanup,
                                          choice && choice->structure);
  // Comes before the scoring step, so an answer with invalid references ends the job without its
  // vocabulary scores being applied.
  QV_CO_TRY(validate_summary_references(summary_text, prepared.stored_lines));
  if (prepared.scoring) {
    auto score = [&root, &input, &prepared, &answer] {
      meeting_vocabulary::apply_vocabulary_scores(root, *prepared.scoring, input.session_id, answer);
    };
    co_await runtime.run_blocking(std::move(score));
  }
  // The prepared state is moved out only here, because the steps above still read the stored lines
  // and the revision.
  RecorrectedAnswer accepted{std::move(summary_text), answer,
                             sessions::SummaryExpectation{prepared.speaker_revision, std::move(prepared.summary_text),
                                                          std::move(prepared.notes), std::move(prepared.stored_lines)}};
  co_return std::optional{std::move(accepted)};
}

// The summary Markdown composed with the stored to-dos and human-only items, and its citations.
struct ComposedSummary {
  std::string markdown;
  std::vector<summary::SummaryCitationItem> citations;
};

// Blocking. Takes the accepted answer to final Markdown and citations, reading to-dos, human-only
// items and template settings from storage. Preparing the citation context is the one step whose
// failure ends it.
core::Result<ComposedSummary> compose_recorrected_summary(const SummaryRecorrectionInput& input,
                                                          const RecorrectedAnswer& answer) {
  std::string corrected = answer.summary;
  // Works on the model's text alone: the stored to-dos are joined to it afterwards, so this pass
  // does not rewrite them.
  summary::apply_correction_notes_outside_references(corrected, input.notes);
  auto stored = todos::read_session_todos(input.root, input.session_id);
  const auto& language = meeting_summary_language(input.root, input.session_id, input.lines);
  ComposedSummary composed;
  composed.markdown = compose_summary_markdown(corrected, stored ? *stored : std::vector<todos::IpcTodoItem>{},
                                               load_all_action_items(input.root, input.session_id), language,
                                               meeting_wants_action_items(input.root, input.session_id));
  auto todo_items = todos::read_session_todos(input.root, input.session_id);
  auto context = prepare_summary_context(input.root, input.session_id, input.lines, answer.response_text,
                                         todo_items ? *todo_items : std::vector<todos::IpcTodoItem>{},
                                         load_all_action_items(input.root, input.session_id));
  if (!context) return core::fail(context.error().message);
  composed.citations = std::move(context->citations);
  return composed;
}

// Job, composition, save and note run strictly in that order. The parameters live in this frame,
// so the lambdas and the job may hold references to them across the awaits.
core::Task<core::Result<std::string>> recorrect_summary_in_scope(SummaryRecorrectionInput input,
                                                                 SummaryRecorrectionSeams seams) {
  auto ran = co_await run_summary_recorrection_job(input);
  auto answer = QV_CO_TRY(std::move(ran));
  if (!answer) co_return core::fail(std::string(kModelDidNotRespond));
  auto& runtime = core::Runtime::global();
  auto compose = [&input, &answer] { return compose_recorrected_summary(input, *answer); };
  auto composed_read = co_await runtime.run_blocking(std::move(compose));
  if (!composed_read) co_return core::fail("Failed to persist regenerated summary: " + composed_read.error().message);
  auto composed = std::move(*composed_read);
  // An optional hook; an empty function is skipped.
  if (seams.before_publication) seams.before_publication();

  // The expectation is handed over with the new text. A result without text means the save was
  // declined, which is reported apart from a storage failure.
  auto saved = co_await input.manager.save_generated_summary(input.session_id, std::move(answer->expected),
                                                             std::move(composed.markdown), std::move(composed.citations));
  if (!saved) co_return core::fail("Failed to persist regenerated summary: " + saved.error().message());
  if (!*saved) co_return core::fail(std::string(kSummaryRefreshRefused));
  // The closure takes a copy of the saved text, leaving `saved` whole for the return value at the
  // end.
  auto note = [&input, text = **saved] {
    return sessions::announce_produced_summary_note(input.app, input.root, input.session_id, std::nullopt, text,
                                                    core::format_utc_stamp(core::now_utc()));
  };
  auto noted = co_await runtime.run_blocking(std::move(note));
  // The summary is already stored by now, so a failed note is only logged and the caller still
  // gets the text.
  if (!noted) {
    core::log::warn(kRecorrectionTarget,
                    "Could not verify speaker names for notes publication; reopen the meeting before retrying",
                    {{"session_id", input.session_id}, {"error", noted.error().message()}});
  }
  co_return std::move(**saved);
}

}  // namespace

core::Task<core::Result<std::optional<agent::OpencodeAgentService>>> begin_meeting_summary_service(
    host::AppHandle app, std::string session_id, std::shared_ptr<const core::AsyncRwLock::ReadGuard> account_hold) {
  auto keys = settings::load_api_keys_config();
  if (!keys) co_return core::fail("Failed to load API keys: " + keys.error().message);
  auto config = QV_CO_TRY(resolve_meeting_relay_credentials(app, std::move(keys->opencode)));
  // Worked out before the next statement moves `config` away, and held back until the route is
  // known.
  auto refusal = meeting_model_refusal(config);
  auto route = co_await model_jobs::resolve_model_job_route(std::move(config), sidecars::ModelJobKind::MeetingSummary);
  // Leaves before a model job is begun, so a transient failure starts none.
  if (route.error && route.error_transient) co_return std::optional<agent::OpencodeAgentService>{};
  // A route's own error takes precedence; the refusal is used only when the route has none. Either
  // way the job is begun and the service carries the error.
  if (refusal && !route.error) route.error = std::move(refusal);
  auto job = model_jobs::begin_model_job(route, session_id);
  // Attached to the service itself, so the account hold travels with it to whoever runs its turns.
  job.service.account_hold = std::move(account_hold);
  co_return std::optional{std::move(job.service)};
}

core::Task<core::Result<std::string>> recorrect_summary(SummaryRecorrectionInput input, SummaryRecorrectionSeams seams) {
  // Read before the run is set up, so the job scope is tied to the account active at the call. It
  // stays empty when no account is active.
  std::optional<std::string> storage_scope;
  if (const auto user = storage::active_account_scope()) storage_scope = storage::account_scope_for_user(*user);
  auto run = recorrect_summary_in_scope(std::move(input), std::move(seams));
  auto scoped = model_jobs::run_in_model_job_scope(std::move(storage_scope), std::move(run));
  co_return co_await memory::with_memory_scope(std::move(scoped));
}

}  // namespace quorvil::workstream
