// The prompt of the unified summary and to-do request, and the passage index built with it:
// the answer's utterance tokens are read back through this same index, so they name the
// lines the model was shown even when the transcript had to be cut to its budget.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/storage_root.h"
#include "storage/transcript_line.h"
#include "summary/citation_transcript.h"
#include "templates/meeting_template.h"
#include "workstream/context_files.h"

namespace quorvil::workstream {

inline constexpr std::string_view kUnifiedPromptName = "workstream-unified-summary-todos.md";

// The meeting's own template record, else the account's selected template as a new meeting
// would record it (nothing migrated or written), else none.
std::optional<templates::MeetingTemplate> resolve_unified_summary_template(const storage::StorageRoot& root,
                                                                           std::string_view session_id);

// The passage index of the lines as the prompt shows them (speaker references on the lines of
// identified speakers); the one index both the prompt and the reading of its answer use.
summary::CitationTranscript unified_prompt_index(const std::vector<storage::TranscriptLine>& lines);

struct UnifiedPromptInput {
  std::vector<storage::TranscriptLine> lines;
  std::vector<std::string> context_paths;
  std::vector<ParsedFile> parsed_files;
  std::string correction_notes_text;  // a prepared section, may be empty
  std::optional<std::string> summary_locale;  // the meeting's summary locale code
  std::optional<templates::MeetingTemplate> template_choice;
  std::string memory_block;  // the vocabulary memory's block, may be empty
};

struct UnifiedPrompt {
  std::string text;  // empty when the prompt document could not be loaded
  summary::CitationTranscript index;
  std::optional<std::string> detected_language;  // the transcript's language when no locale was given
};

// The language is the meeting locale's, else the transcript's dominant one, except Chinese,
// which is left to the automatic policy (its variants cannot be told apart).
UnifiedPrompt build_unified_prompt(const UnifiedPromptInput& input);

}  // namespace quorvil::workstream
