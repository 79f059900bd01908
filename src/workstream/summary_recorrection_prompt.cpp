/*
 * Builds the prompt for writing a summary again and returns it with the speaker state it was built
 * from, so that the caller can later tell whether that state has moved. The steps run from checks
 * that can refuse the job, through language and context, to the filled template. Requests for
 * vocabulary scores and participant clean-up are appended to the finished text.
 */
#include "workstream/summary_recorrection_prompt.h"

#include <array>

#include <fmt/format.h>

#include "core/text.h"
#include "settings/meeting_locale.h"
#include "speaker_evidence/speaker_state.h"
#include "summary/transcript_language.h"
#include "templates/summary_structure.h"
#include "workstream/action_items_section.h"
#include "workstream/context_section.h"
#include "workstream/language_instruction.h"
#include "workstream/memory_context_block.h"
#include "workstream/prompt_blocks.h"
#include "workstream/prompt_template_use.h"
#include "workstream/unified_prompt.h"
#include "workstream/unified_request.h"
#include "workstream/vocabulary_scoring_request.h"

namespace quorvil::workstream {

// Called before any meeting data is read, so a missing template ends the preparation early.
core::Status check_summary_recorrection_templates() {
  static constexpr std::array<std::string_view, 4> kRequired = {
      kSummaryRecorrectPromptName, "meeting-language-policy.md", "meeting-language-auto-policy.md",
      "meeting-language-response-locale.md"};
  return check_required_prompt_templates(kRequired);
}

std::string prior_summary_section(const std::optional<std::string>& prior_summary,
                                  const std::optional<templates::MeetingTemplate>& template_choice) {
  if (!prior_summary) return {};
  std::string anchor = *prior_summary;
  // A template with its own structure has the old action items removed from the anchor. If nothing
  // but whitespace is left after that, the whole section is omitted.
  if (template_choice && template_choice->structure) anchor = remove_action_items_sections(anchor);
  anchor = std::string(core::trim(anchor));
  if (anchor.empty()) return {};
  // A section that cannot be rendered becomes empty text, so the anchor is dropped and the
  // preparation goes on.
  return render_workstream_prompt(kPriorSummarySectionName, {{"prior_summary", anchor}}).value_or("");
}

core::Result<PreparedSummaryRecorrection> prepare_summary_recorrection(const storage::StorageRoot& root,
                                                                       const SummaryRecorrectionPromptInput& input,
                                                                       const memory::MemoryJobContext* memory) {
  QV_TRY(check_summary_recorrection_templates());
  auto state = speaker_evidence::load_speaker_state(root, input.session_id);
  if (!state) return core::fail(state.error().message());
  // The caller loaded its lines earlier. If the stored transcript no longer carries the same
  // evidence, the job stops here, before a prompt is built from lines the caller does not have.
  if (!same_transcript_evidence(state->lines, input.lines)) return core::fail(std::string(kTranscriptChangedBeforeSummary));

  PreparedSummaryRecorrection prepared;
  // Revision, summary text and notes come from one read of the state and are kept as the base for
  // the check at publication.
  prepared.speaker_revision = state->names.revision;
  prepared.summary_text = state->summary_text;
  prepared.notes = state->notes;
  prepared.summary_locale = settings::load_meeting_locale(root, input.session_id).summary_locale;
  prepared.template_choice = resolve_unified_summary_template(root, input.session_id);
  if (input.participant_labels) {
    prepared.labels = meeting_participant_labels(root, input.session_id, prepared.template_choice);
  }

  const auto transcript = unified_prompt_index(state->lines);
  std::optional<std::string> detected;
  std::optional<std::string> language = prepared.summary_locale;
  // Detection runs only without a stored locale. A transcript detected as "Chinese" leaves
  // `language` unset for the instruction, while `detected` keeps the value for the summary
  // structure below; another detected language is used in both places.
  if (!language) {
    detected = summary::detect_transcript_language(transcript.text);
    if (detected != "Chinese") language = detected;
  }
  const auto instruction = build_language_instruction(language, ResponseLocale::Asked);
  auto memory_block = build_memory_vocabulary_context(memory);
  auto context = build_parsed_context_section(
      input.parsed_files, unparsed_context_paths(input.context_paths, input.parsed_files), memory_block.text);
  // The notes follow the parsed files in the same template slot, so they add no slot of their own.
  if (!input.correction_notes_text.empty()) context += "\n" + input.correction_notes_text;
  const auto structure = templates::resolve_summary_structure(
      prepared.summary_locale, prepared.summary_locale ? prepared.summary_locale : detected, prepared.template_choice);
  const auto anchor = prior_summary_section(input.prior_summary, prepared.template_choice);

  auto filled = render_workstream_prompt(kSummaryRecorrectPromptName,
                                         {{"lang_instruction", instruction},
                                          {"prior_summary_for_style_anchor_section", anchor},
                                          {"parsed_context_section_and_optional_correction_notes", context},
                                          {"transcript_text", transcript.text},
                                          {"summary_structure", structure}});
  // A template that fails to render or comes out empty is replaced by a plain layout of the same
  // parts, without the summary structure.
  prepared.prompt = filled && !filled->empty()
                        ? std::move(*filled)
                        : fmt::format("{}\n{}\n{}\n\nTranscript:\n{}", instruction, anchor, context, transcript.text);
  prepared.scoring = collect_vocabulary_scoring_candidates(root, input.session_id, *state, memory, memory_block.terms);
  // Appended after the choice above, so the fallback prompt carries the scoring request as well.
  if (prepared.scoring) append_vocabulary_scoring_request(prepared.prompt);
  append_participant_cleanup_request(prepared.labels, prepared.prompt);
  // Moved last, because the transcript text and the scoring candidates are both taken from the
  // state while it still holds its lines.
  prepared.stored_lines = std::move(state->lines);
  return prepared;
}

}  // namespace quorvil::workstream
