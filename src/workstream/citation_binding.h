// Tying summary bullets and action items to the transcript passages that support them: the
// references a model or a to-do gives (utterance tokens, line ids, passage ids) resolved
// through the passage index of the transcript, quotes and passages collected, unsupported
// items dropped, and the to-dos' citations merged with the summary's.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/transcript_line.h"
#include "summary/citation_transcript.h"
#include "summary/citations_block.h"
#include "summary/summary_citations.h"
#include "vocabulary/correction_notes.h"
#include "workstream/todo_plan.h"

namespace quorvil::workstream {

// The to-do's bullet (with " (" file ")" for a file to-do) and its utterances; none without
// utterances.
std::optional<summary::RawCitationItem> todo_raw_citation(const LlmTodoEntry& entry,
                                                          const std::optional<std::string>& group_key);

// Each item with a non-blank bullet and at least one supported reference among its first
// three; `passages` only when every kept reference is a passage.
std::vector<summary::SummaryCitationItem> bind_raw_citations(const std::vector<summary::RawCitationItem>& items,
                                                             const summary::CitationTranscript& index);

// Whether the bullet, without inline Markdown and letter case, is a list item of the summary
// (or, for a "| ... |" bullet, a body row of one of its tables).
bool bullet_in_summary(std::string_view summary_text, std::string_view bullet);

// The action items' citations (from the plan) followed by the summary's: those of the reply's
// citations block, else the stored ones still in the reply's summary, else (without a reply)
// the stored summary citations. Summary citations that repeat an action item or are a "none"
// bullet are dropped.
// The index is built from `lines`, which must be the lines the prompt showed, so that the
// model's tokens name the lines they named there.
std::vector<summary::SummaryCitationItem> bind_summary_citations(
    const std::vector<storage::TranscriptLine>& lines, const std::optional<std::string>& reply_text,
    const LlmTodoPlan& plan, const std::vector<vocabulary::CorrectionNote>& notes,
    const std::optional<std::vector<summary::SummaryCitationItem>>& stored);
// The same through the index the prompt's transcript was rendered with.
std::vector<summary::SummaryCitationItem> bind_summary_citations(
    const summary::CitationTranscript& index, const std::optional<std::string>& reply_text, const LlmTodoPlan& plan,
    const std::vector<vocabulary::CorrectionNote>& notes,
    const std::optional<std::vector<summary::SummaryCitationItem>>& stored);

}  // namespace quorvil::workstream
