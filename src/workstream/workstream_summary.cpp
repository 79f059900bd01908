/*
 * Produces the summary Markdown of a stored meeting and then its artifacts. The inputs are read
 * once, and that same reading feeds the prompt, the checks on the answer, the guarded commit and
 * the artifacts. Blocking work is handed to the runtime's blocking pool, while the model exchange
 * is awaited between those steps. The choices taken when the prompt is built are kept and used
 * again to read the answer, so both sides follow the same locale and template. A failure at any
 * step ends the run with its error.
 */
#include "workstream/workstream_summary.h"

#include <array>

#include "agent/event_log.h"
#include "core/text.h"
#include "model_jobs/model_job_scope.h"
#include "settings/meeting_locale.h"
#include "storage/account_scope.h"
#include "summary/transcript_language.h"
#include "summary/transcript_prompt.h"
#include "templates/summary_structure.h"
#include "workstream/context_section.h"
#include "workstream/language_instruction.h"
#include "workstream/participant_cleanup.h"
#include "workstream/participants_line.h"
#include "workstream/prompt_blocks.h"
#include "workstream/prompt_template_use.h"
#include "workstream/summary_composition.h"
#include "workstream/tagged_sections.h"
#include "workstream/unified_prompt.h"
#include "workstream/unified_reply.h"

namespace quorvil::workstream {
namespace {

// The meeting's choices the prompt was built with and the answer is read with.
struct SummaryChoices {
  // When empty, the detected transcript language steers the prompt, and the locale named in the
  // answer steers how the answer is finished.
  std::optional<std::string> summary_locale;
  std::optional<templates::MeetingTemplate> template_choice;
};

void log_exchange(const WorkstreamSummaryRequest& request, std::string_view stage, std::string_view text) {
  if (request.app) agent::append_opencode_event_log(*request.app, request.session_id, stage, text);
}

std::string todo_lines_or_none(const std::vector<todos::IpcTodoItem>& todos) {
  if (todos.empty()) return "(none)";
  std::string lines;
  for (const auto& todo : todos) {
    if (!lines.empty()) lines += "\n";
    lines += "- " + std::string(core::trim(todo.description));
  }
  return lines;
}

// "workstream-summary.md" filled from the inputs; the fixed pattern when it cannot be.
std::string summary_prompt(const SummaryInputs& inputs, const SummaryChoices& choices) {
  const std::string transcript =
      summary::render_transcript_for_prompt(speaker_tagged_lines_for_prompt(inputs.lines));
  std::optional<std::string> language = choices.summary_locale;
  // Held apart from `language` because the two can differ: for a Chinese transcript `language`
  // stays empty, yet the summary structure below is still resolved with "Chinese".
  std::optional<std::string> detected;
  if (!language) {
    detected = summary::detect_transcript_language(transcript);
    // Chinese is left to the automatic policy: its variants cannot be told apart.
    if (detected != "Chinese") language = detected;
  }
  const auto instruction = build_language_instruction(language, ResponseLocale::Asked);
  const auto todo_lines = todo_lines_or_none(inputs.todos);
  auto context = build_parsed_context_section(
      inputs.parsed_files, unparsed_context_paths(inputs.context_paths, inputs.parsed_files), "");
  // The notes share the context's placeholder in the template, so they are joined to it here and
  // leave no trace when there are none.
  if (!inputs.correction_notes.empty()) context += "\n" + inputs.correction_notes;
  const auto structure = templates::resolve_summary_structure(
      choices.summary_locale, choices.summary_locale ? choices.summary_locale : detected, choices.template_choice);

  auto filled = render_workstream_prompt(kWorkstreamSummaryPromptName,
                                         {{"lang_instruction", instruction},
                                          {"transcript_text", transcript},
                                          {"todo_lines_or_none", todo_lines},
                                          {"parsed_context_section_and_optional_correction_notes", context},
                                          {"summary_structure", structure}});
  // The fixed pattern carries the same inputs except the summary structure.
  if (filled) return std::move(*filled);
  return instruction + "\n\n" + context + "\n\nTranscript:\n" + transcript + "\n\nExisting Todos:\n" + todo_lines;
}

SummaryChoices summary_choices(const storage::StorageRoot& root, std::string_view session_id) {
  return {settings::load_meeting_locale(root, session_id).summary_locale, resolve_unified_summary_template(root, session_id)};
}

// The meeting locale's language, else the one the answer names; none when neither is known.
const summary::Language* named_language(const SummaryChoices& choices, std::string_view answer) {
  // A stored locale that cannot be normalized does not end the search; the answer is asked next.
  if (choices.summary_locale) {
    if (const auto* language = summary::normalize_language_code(*choices.summary_locale)) return language;
  }
  return output_locale_from_response(answer);
}

// Asks the model and commits its summary; answers the summary Markdown as published.
core::Task<core::Result<std::string>> write_summary(const storage::StorageRoot& root,
                                                    const WorkstreamSummaryRequest& request,
                                                    const SummaryInputs& inputs, const SummaryJobStart& begin_job) {
  auto& runtime = core::Runtime::global();
  const auto& id = request.session_id;
  // Checked before the job begins, so a missing template fails the run without asking the model.
  auto check = [] { return check_workstream_summary_templates(); };
  auto checked = co_await runtime.run_blocking(std::move(check));
  QV_CO_TRY(std::move(checked));
  // The lambdas in this function capture by reference. That holds because each is awaited at once,
  // which keeps the coroutine's frame and its locals alive until the blocking work is done.
  auto prepare = [&root, &id, &inputs] {
    auto choices = summary_choices(root, id);
    auto prompt = summary_prompt(inputs, choices);
    return std::pair{std::move(choices), std::move(prompt)};
  };
  auto prepared = co_await runtime.run_blocking(std::move(prepare));
  const SummaryChoices choices = std::move(prepared.first);
  std::string prompt = std::move(prepared.second);
  log_exchange(request, "summary-prompt", prompt);

  // Two steps can fail separately: beginning the job, which returns its own error, and the
  // exchange, which is logged and reported as a failed generation.
  auto started = co_await begin_job(id);
  auto job = QV_CO_TRY(std::move(started));
  auto reply = co_await job(std::move(prompt));
  if (!reply) {
    log_exchange(request, "summary-error", reply.error().message);
    co_return core::fail("Summary generation failed: " + reply.error().message);
  }
  // Stripped before the tests below, so an answer made up of nothing but cleanup blocks counts as
  // empty.
  const std::string answer = strip_participant_cleanup_blocks(reply->text).text;
  log_exchange(request, "summary-response", answer);
  // The exchange itself succeeded but was marked failed; its text then serves as the reason in the
  // error.
  if (reply->failed) co_return core::fail("Summary generation failed: " + std::string(core::trim(answer)));
  if (core::trim(answer).empty()) co_return core::fail(std::string(kEmptySummaryAnswer));
  if (answer.find("@participants:") != std::string::npos) {
    co_return core::fail(std::string(kParticipantReferencesInAnswer));
  }

  // Must read the answer while its output locale block is still there; the block is removed
  // further down.
  const summary::Language* language = named_language(choices, answer);
  if (language) {
    // Done before the commit, so a locale that cannot be kept ends the run with no summary
    // published.
    auto keep = [&root, &id, code = language->code] { return settings::ensure_meeting_locale(root, id, code); };
    auto kept = co_await runtime.run_blocking(std::move(keep));
    QV_CO_TRY(std::move(kept));
  } else {
    // A language taken from the transcript is only used to finish this summary and is not written
    // to the meeting's settings.
    language = &summary::transcript_summary_language(inputs.lines);
  }

  std::string summary = strip_vocabulary_scores_blocks(strip_output_locale_blocks(answer));
  const auto& choice = choices.template_choice;
  if (!choice || choice->action_items) {
    summary = compose_summary_markdown(summary, inputs.todos, {}, *language, true);
  } else {
    summary = drop_action_items_placeholder(summary);
  }
  summary = insert_participants_line(summary, *language, inputs.lines, std::nullopt, choice && choice->structure);
  // Comes after the last edit, so the text that is checked is exactly the text that is committed.
  QV_CO_TRY(validate_summary_references(summary, inputs.lines));

  auto commit = [&root, &id, &inputs, &summary] {
    // The summary of a stored meeting is committed without citations.
    return sessions::publish_summary_if_unchanged(root, id, inputs.expected, summary, {});
  };
  auto committed = co_await runtime.run_blocking(std::move(commit));
  // The commit has three results: an error, an empty value when the meeting no longer matches
  // `inputs.expected`, and otherwise the published Markdown, which is returned in place of the
  // local text.
  if (!committed) co_return core::fail(committed.error().message());
  if (!*committed) co_return core::fail(std::string(kMeetingChangedDuringSummary));
  co_return std::move(**committed);
}

}  // namespace

core::Status check_workstream_summary_templates() {
  static constexpr std::array<std::string_view, 4> kRequired = {
      kWorkstreamSummaryPromptName, "meeting-language-policy.md", "meeting-language-auto-policy.md",
      "meeting-language-response-locale.md"};
  // The summary template is listed although summary_prompt has a fallback for it, so the fallback
  // only serves a template that passes this check and still cannot be filled.
  return check_required_prompt_templates(kRequired);
}

core::Task<core::Result<PipelineRunResult>> run_workstream_summary(storage::StorageRoot root,
                                                                   WorkstreamSummaryRequest request,
                                                                   SummaryJobStart begin_job) {
  auto& runtime = core::Runtime::global();
  auto read = [&root, &request] { return read_summary_inputs(root, request.session_id); };
  auto inputs_read = co_await runtime.run_blocking(std::move(read));
  const auto inputs = QV_CO_TRY(std::move(inputs_read));

  std::string markdown;
  // A snapshot skips write_summary altogether, and with it the language step and the commit made
  // there.
  if (request.snapshot) {
    // One "<@" anywhere in the text is enough to refuse it.
    if (request.snapshot->find("<@") != std::string::npos) co_return core::fail(std::string(kSnapshotUnresolved));
    markdown = *request.snapshot;
  } else {
    auto written = co_await write_summary(root, request, inputs, begin_job);
    markdown = QV_CO_TRY(std::move(written));
  }
  auto make = [&root, &request, &inputs, &markdown] {
    return create_meeting_artifacts(storage::account_artifacts_dir(), root, request.session_id, inputs.lines,
                                    inputs.todos, markdown);
  };
  co_return co_await runtime.run_blocking(std::move(make));
}

// The guard is taken only to show that the caller holds the lock. It is a reference, so the caller
// must keep it alive until the task has finished.
core::Task<core::Result<PipelineRunResult>> run_workstream_summary_job(const storage::AccountSwitchReadGuard&,
                                                                       WorkstreamSummaryRequest request) {
  // With the application's handle the job uses the account's routing and sign-in.
  SummaryJobStart begin = [app = request.app](std::string id) { return begin_meeting_summary_job(std::move(id), app); };
  // The request can be moved here because `begin` above already took its own copy of the handle.
  auto run = run_workstream_summary(storage::resolve_sessions_root(), std::move(request), std::move(begin));
  co_return co_await model_jobs::run_in_model_job_scope(std::nullopt, std::move(run));
}

}  // namespace quorvil::workstream
