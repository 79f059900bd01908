/*
 * Gathers the language, context and summary structure around a transcript index and renders them
 * into the unified prompt. The index comes first because its text serves both as the transcript
 * shown and as the input of language detection, and it is returned with the prompt for reading the
 * answer.
 */
#include "workstream/unified_prompt.h"

#include "summary/transcript_language.h"
#include "templates/summary_structure.h"
#include "templates/summary_template_store.h"
#include "workstream/context_section.h"
#include "workstream/language_instruction.h"
#include "workstream/prompt_blocks.h"
#include "workstream/prompt_template_use.h"

namespace quorvil::workstream {

std::optional<templates::MeetingTemplate> resolve_unified_summary_template(const storage::StorageRoot& root,
                                                                           std::string_view session_id) {
  if (auto own = templates::load_meeting_summary_template(root, session_id)) return own;
  if (auto anchor = templates::classic_summary_template_path()) {
    return templates::build_meeting_summary_template(*anchor, templates::load_summary_templates_or_default(*anchor));
  }
  return std::nullopt;
}

summary::CitationTranscript unified_prompt_index(const std::vector<storage::TranscriptLine>& lines) {
  return summary::build_citation_transcript(speaker_tagged_lines_for_prompt(lines));
}

UnifiedPrompt build_unified_prompt(const UnifiedPromptInput& input) {
  UnifiedPrompt prompt;
  prompt.index = unified_prompt_index(input.lines);
  std::optional<std::string> language = input.summary_locale;
  // Detection runs only without a locale. The detected value is kept even when it is Chinese and
  // `language` therefore stays unset.
  if (!language) {
    // The transcript as the prompt renders it, within its budget.
    prompt.detected_language = summary::detect_transcript_language(prompt.index.text);
    if (prompt.detected_language != "Chinese") language = prompt.detected_language;
  }
  const auto instruction = build_language_instruction(language, ResponseLocale::Asked);

  auto context = build_parsed_context_section(input.parsed_files,
                                              unparsed_context_paths(input.context_paths, input.parsed_files),
                                              input.memory_block);
  if (!input.correction_notes_text.empty()) context += "\n" + input.correction_notes_text;
  // The second argument falls back to the detected language, Chinese included, so the structure
  // can follow the transcript although the language instruction was given none.
  const auto structure = templates::resolve_summary_structure(
      input.summary_locale, input.summary_locale ? input.summary_locale : prompt.detected_language,
      input.template_choice);

  // There is no substitute text here, unlike in build_todos_recorrection_prompt: a failed
  // rendering leaves `text` empty, and the caller has to check for it.
  prompt.text = render_workstream_prompt(kUnifiedPromptName, {{"app_name", "Quorvil"},
                                                              {"lang_instruction", instruction},
                                                              {"parsed_context_section_and_optional_correction_notes", context},
                                                              {"transcript_text", prompt.index.text},
                                                              {"summary_structure", structure}})
                    .value_or("");
  return prompt;
}

}  // namespace quorvil::workstream
