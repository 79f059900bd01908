// What the finish makes of an accepted unified answer before it publishes it: the summary
// Markdown with its action items rebuilt from the meeting's to-dos and human-only items, and
// the summary's citations bound to the passages the model was shown.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"
#include "summary/languages.h"
#include "summary/summary_citations.h"
#include "todos/todo_item.h"
#include "vocabulary/correction_notes.h"
#include "workstream/todo_plan.h"

namespace quorvil::workstream {

// The language a meeting's summary is composed in: its summary locale's, else its transcript's.
const summary::Language& meeting_summary_language(const storage::StorageRoot& root, std::string_view session_id,
                                                  const std::vector<storage::TranscriptLine>& lines);

// The action-items option of the meeting's own summary template, else of the selected one.
bool meeting_wants_action_items(const storage::StorageRoot& root, std::string_view session_id);

// Whether the summary has an action-items heading of a built-in language or the
// "{{action_items}}" placeholder.
bool has_action_items_part(std::string_view summary);

// The summary with its action items written from the to-dos and the human-only items in the
// summary language's headings. With `action_items` off, a summary without an action-items part
// is returned unchanged.
std::string compose_summary_markdown(std::string_view summary, const std::vector<todos::IpcTodoItem>& todo_items,
                                     const std::vector<LlmTodoEntry>& human_only, const summary::Language& language,
                                     bool action_items);

struct SummaryContext {
  std::vector<summary::SummaryCitationItem> citations;
  std::vector<vocabulary::CorrectionNote> notes;
};

// The meeting's merged correction notes and the summary citations bound from the response
// text through the index the prompt showed (`lines` are the lines the prompt was built from),
// with the to-dos' own citations first. Fails with the notes' or stored citations' read error.
core::Result<SummaryContext> prepare_summary_context(const storage::StorageRoot& root, std::string_view session_id,
                                                     const std::vector<storage::TranscriptLine>& lines,
                                                     std::string_view response_text,
                                                     const std::vector<todos::IpcTodoItem>& todo_items,
                                                     const std::vector<LlmTodoEntry>& human_only);

}  // namespace quorvil::workstream
