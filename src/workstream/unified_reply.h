// The unified answer taken apart: its title, its summary Markdown with the action items put
// in and the citations and utterance tokens taken out, and its to-do plan turned into to-do
// items and human-only items; then the checks and rewrites made once the answer is accepted.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "storage/transcript_line.h"
#include "summary/citation_transcript.h"
#include "summary/languages.h"
#include "todos/todo_item.h"
#include "vocabulary/correction_notes.h"
#include "workstream/todo_plan.h"

namespace quorvil::workstream {

inline constexpr std::string_view kUnparsableTodosBlock =
    "Unified response contained a <todos> block that could not be parsed";
inline constexpr std::string_view kNoTaskPlan = "Unified response contained no parseable task plan";
inline constexpr std::string_view kReferencesOutsideProse =
    "Speaker references are only supported in summary prose and citation bullets";
inline constexpr std::string_view kParticipantsPlaceholder = "{{participants}}";
inline constexpr std::size_t kMaxTitleCharacters = 80;

struct ParsedUnifiedResponse {
  std::string summary;
  std::vector<todos::IpcTodoItem> todos;
  std::vector<LlmTodoEntry> human_only;
  std::optional<std::string> title;
  // The plan as read and corrected, for the action items' citations.
  LlmTodoPlan plan;
};

// The title section's lines joined by single spaces, quotes and final punctuation trimmed, cut
// to 80 characters; none when empty or generic ("Meeting", "Session notes", ...).
std::optional<std::string> clean_unified_title(std::string_view section);

// `answer` is the answer without its clean-up blocks; `language` the answer's language.
// `action_items`: whether the summary template puts the action items into the summary.
core::Result<ParsedUnifiedResponse> parse_unified_response(std::string_view answer, const summary::Language& language,
                                                           const std::vector<std::string>& context_paths,
                                                           const std::vector<vocabulary::CorrectionNote>& notes,
                                                           bool action_items);

// Every action-items section removed, then every "{{action_items}}" line.
std::string drop_action_items_placeholder(std::string_view summary);

// Every "{{participants}}" removed; a line that held nothing else goes with it.
std::string drop_participants_placeholder(std::string_view summary);

// The summary must read as summary pieces against the stored transcript lines (speaker and
// participant references of known speakers, in prose only); the reader's message otherwise.
core::Status validate_summary_references(std::string_view summary, const std::vector<storage::TranscriptLine>& lines);

// Neither the to-do items, nor the human-only items, nor the title may hold reference markup.
core::Status check_reference_markup(const std::vector<todos::IpcTodoItem>& todos,
                                    const std::vector<LlmTodoEntry>& human_only, const std::optional<std::string>& title);

// The utterance tokens of the items replaced by the transcript line ids they name, through the
// index the prompt's transcript was rendered with; tokens that name no line are dropped.
void resolve_todo_utterances(std::vector<todos::IpcTodoItem>& todos, std::vector<LlmTodoEntry>& human_only,
                             const summary::CitationTranscript& index);

}  // namespace quorvil::workstream
