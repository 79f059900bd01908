/*
 * Builds the prompt for rewriting a meeting's summary, sends it in one model turn and takes the
 * reply apart. regenerate_summary_model_job drives the sequence: speaker_summary_prompt fills the
 * template on a blocking thread, the filled text goes through the exchange, and
 * read_regenerated_summary_answer splits the reply into a summary and a citations block. The
 * prompt, the reply text and an exchange error go to the event log as they occur. The speaker
 * revision passes unchanged from input to result, so the caller can tell which names the text was
 * written for.
 */
#include "workstream/speaker_summary_model_job.h"

#include <array>

#include "agent/event_log.h"
#include "core/text.h"
#include "meeting_vocabulary/correction_job.h"
#include "settings/meeting_locale.h"
#include "summary/transcript_language.h"
#include "templates/summary_structure.h"
#include "workstream/context_section.h"
#include "workstream/language_instruction.h"
#include "workstream/prompt_template_use.h"
#include "workstream/summary_recorrection.h"
#include "workstream/tagged_sections.h"
#include "workstream/unified_prompt.h"

namespace quorvil::workstream {

core::Result<std::string> speaker_summary_prompt(const SummaryRegenerationModelInput& input) {
  static constexpr std::array<std::string_view, 4> kRequired = {
      kSpeakerSummaryPromptName, "meeting-language-policy.md", "meeting-language-auto-policy.md",
      "meeting-language-response-locale.md"};
  QV_TRY(check_required_prompt_templates(kRequired));
  const auto summary_locale = settings::load_meeting_locale(input.root, input.session_id).summary_locale;
  const auto choice =
      input.template_choice ? input.template_choice : resolve_unified_summary_template(input.root, input.session_id);
  // Citation binding after the model call indexes the meeting's lines with this same function, so
  // both places must use the same lines in the same order for the answer's references to match.
  const auto transcript = unified_prompt_index(input.lines);
  std::optional<std::string> detected;
  std::optional<std::string> language = summary_locale;
  if (!language) {
    detected = summary::detect_transcript_language(transcript.text);
    // A saved locale wins and skips detection. Without one, a transcript detected as English sets
    // language to English, while Chinese leaves language empty; detected keeps its value in both
    // cases and still reaches the summary structure below.
    if (detected != "Chinese") language = detected;
  }
  auto context = build_parsed_context_section(
      input.parsed_files, unparsed_context_paths(input.context_paths, input.parsed_files), {});
  if (!input.correction_notes_text.empty()) context += "\n" + input.correction_notes_text;
  const auto structure =
      templates::resolve_summary_structure(summary_locale, summary_locale ? summary_locale : detected, choice);
  auto filled = render_workstream_prompt(
      kSpeakerSummaryPromptName, {{"lang_instruction", build_language_instruction(language, ResponseLocale::NotAsked)},
                                  {"current_summary", input.current_summary},
                                  {"parsed_context_section_and_optional_correction_notes", context},
                                  {"transcript_text", transcript.text},
                                  {"summary_structure", structure}});
  if (!filled || filled->empty()) {
    return core::fail("Required prompt template unavailable: " + std::string(kSpeakerSummaryPromptName));
  }
  return std::move(*filled);
}

core::Result<RegeneratedSummaryAnswer> read_regenerated_summary_answer(std::string_view answer,
                                                                       std::uint64_t speaker_revision) {
  auto summary_section = extract_tagged_section(answer, "summary");
  if (!summary_section) return core::fail(std::string(kNoSummarySection));
  RegeneratedSummaryAnswer read;
  read.summary = std::string(core::trim(*summary_section));
  if (auto citations = extract_tagged_section(answer, "citations")) {
    // The extracted section comes without its tags, so they are put back for the citation binding,
    // which receives this block as text. An answer without citations is still accepted and leaves
    // the block empty.
    read.citations_block = "<citations>" + *citations + "</citations>";
  }
  read.speaker_revision = speaker_revision;
  return read;
}

core::Task<core::Result<RegeneratedSummaryAnswer>> regenerate_summary_model_job(SummaryRegenerationModelInput input) {
  auto built = co_await core::Runtime::global().run_blocking([&input] { return speaker_summary_prompt(input); });
  auto prompt = QV_CO_TRY(std::move(built));
  agent::append_opencode_event_log(input.app, input.session_id, "speaker-summary-prompt", prompt);
  auto begun = co_await begin_meeting_summary_service(input.app, input.session_id, input.account_hold);
  auto service = QV_CO_TRY(std::move(begun));
  // Errors have already returned through QV_CO_TRY; an empty service is a separate outcome and
  // gets its own code, so a caller need not compare message texts.
  if (!service) {
    co_return std::unexpected(core::Error{std::string(kModelDidNotRespond), std::string(kProfileLookupUnavailableCode)});
  }
  auto exchange = meeting_vocabulary::agent_correction_exchange(std::move(*service), std::nullopt);
  auto reply = co_await exchange(std::move(prompt));
  if (!reply) {
    agent::append_opencode_event_log(input.app, input.session_id, "speaker-summary-error", reply.error().message);
    co_return core::fail("Could not regenerate summary: " + reply.error().message);
  }
  agent::append_opencode_event_log(input.app, input.session_id, "speaker-summary-response", reply->text);
  // An exchange can succeed and still deliver a failed turn, whose text is then the error. Without
  // this check that text would be searched for a summary section.
  if (reply->kind == meeting_vocabulary::CorrectionTurn::Kind::Failed) {
    co_return core::fail("Summary regen failed: " + std::string(core::trim(reply->text)));
  }
  co_return read_regenerated_summary_answer(reply->text, input.speaker_revision);
}

}  // namespace quorvil::workstream
