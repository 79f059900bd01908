/*
 * Settles the language and the action-items option of a meeting's summary and turns a model's
 * answer into the Markdown and citations to be saved. The first two functions read the meeting's
 * settings; their results are passed into compose_summary_markdown, which takes all it needs as
 * arguments. prepare_summary_context works from the raw response text instead of the composed
 * Markdown, and needs the to-dos and human-only items for the citations they carry.
 */
#include "workstream/summary_composition.h"

#include "core/text.h"
#include "settings/meeting_locale.h"
#include "summary/transcript_language.h"
#include "templates/account_template_store.h"
#include "templates/meeting_template.h"
#include "workstream/action_items_section.h"
#include "workstream/citation_binding.h"
#include "workstream/todo_entries.h"
#include "workstream/unified_prompt.h"

namespace quorvil::workstream {

const summary::Language& meeting_summary_language(const storage::StorageRoot& root, std::string_view session_id,
                                                  const std::vector<storage::TranscriptLine>& lines) {
  if (auto locale = settings::load_meeting_locale(root, session_id).summary_locale) {
    // A locale that is set but not recognised is no error; the choice falls through to the
    // transcript.
    if (const auto* language = summary::normalize_language_code(*locale)) return *language;
  }
  const auto& headings = summary::summary_language_for_transcript(lines);
  for (const auto& language : summary::built_in_languages()) {
    // Compares addresses, not contents: this finds the language only while the transcript lookup
    // returns a reference into the built-in table. A copy of the headings would match nothing and
    // end at the first language.
    if (&language.headings == &headings) return language;
  }
  return summary::built_in_languages().front();
}

bool meeting_wants_action_items(const storage::StorageRoot& root, std::string_view session_id) {
  if (auto chosen = templates::load_meeting_summary_template(root, session_id)) return chosen->action_items;
  return templates::load_selected_summary_template();
}

bool has_action_items_part(std::string_view summary) {
  if (summary.find(kActionItemsPlaceholder) != std::string_view::npos) return true;
  std::size_t at = 0;
  // The bound includes the size so that the last line is examined without a closing newline. For
  // "a\n" the passes start at 0 and 2, the second on an empty line, and 3 ends the loop.
  while (at <= summary.size()) {
    const std::size_t end = std::min(summary.find('\n', at), summary.size());
    if (is_action_items_heading(summary.substr(at, end - at))) return true;
    at = end + 1;
  }
  return false;
}

std::string compose_summary_markdown(std::string_view summary, const std::vector<todos::IpcTodoItem>& todo_items,
                                     const std::vector<LlmTodoEntry>& human_only, const summary::Language& language,
                                     bool action_items) {
  // The option being off does not remove a part the model wrote anyway; that summary still has its
  // section rendered from the to-dos.
  if (!action_items && !has_action_items_part(summary)) return std::string(summary);
  const auto section = render_action_items_section(todos_to_llm_entries(todo_items, human_only), language.headings);
  return insert_action_items_section(summary, section);
}

core::Result<SummaryContext> prepare_summary_context(const storage::StorageRoot& root, std::string_view session_id,
                                                     const std::vector<storage::TranscriptLine>& lines,
                                                     std::string_view response_text,
                                                     const std::vector<todos::IpcTodoItem>& todo_items,
                                                     const std::vector<LlmTodoEntry>& human_only) {
  auto notes = vocabulary::load_merged_correction_notes(root, session_id);
  if (!notes) return core::fail(notes.error().message());
  auto stored = summary::load_summary_citations(root, session_id);
  if (!stored) return core::fail(stored.error().message());
  SummaryContext context;
  context.citations = bind_summary_citations(unified_prompt_index(lines), std::string(response_text),
                                             todos_to_llm_entries(todo_items, human_only), *notes, std::move(*stored));
  // Moved only now, because the binding above still reads the notes.
  context.notes = std::move(*notes);
  return context;
}

}  // namespace quorvil::workstream
