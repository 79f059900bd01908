// The unified summary and to-do request up to the moment the prompt goes to the model: the
// required prompt documents, the meeting's storage and speaker state, the check that the
// caller's transcript is the stored one, the locale and template, and the prompt. Nothing is
// written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "meeting_vocabulary/scoring_context.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"
#include "templates/meeting_template.h"
#include "workstream/context_files.h"
#include "workstream/participant_cleanup.h"
#include "workstream/unified_prompt.h"

namespace quorvil::memory {
struct MemoryJobContext;
}

namespace quorvil::workstream {

inline constexpr std::string_view kTranscriptChangedBeforeSummary =
    "Transcript changed before summary generation. Generate it again.";
inline constexpr std::string_view kPromptNotRendered = "Required structured meeting prompt could not be rendered";

struct UnifiedRequestInput {
  std::string session_id;
  std::vector<storage::TranscriptLine> lines;  // the transcript as the caller believes it to be
  std::vector<std::string> context_paths;
  std::vector<ParsedFile> parsed_files;
  std::string correction_notes_text;
  // Whether the meeting's attendance may become participant clean-up labels (the run has an
  // application and automatic speaker names are on).
  bool participant_labels = false;
};

struct PreparedUnifiedRequest {
  UnifiedPrompt prompt;
  std::uint64_t speaker_revision = 0;  // of the speaker names when the request began
  std::optional<std::string> summary_locale;
  std::optional<templates::MeetingTemplate> template_choice;
  std::vector<storage::TranscriptLine> stored_lines;
  // The labels whose clean-up the prompt asks for; empty when it asks for none.
  std::vector<summary::ParticipantLabel> labels;
  // The remembered spellings the prompt's memory block showed the model.
  std::vector<std::string> memory_terms;
  // What the answer's vocabulary scores are read against; none when the prompt asks for none.
  std::optional<meeting_vocabulary::VocabularyScoringContext> scoring;
};

// "Required prompt template unavailable: <name>" for the first of the request's documents that
// is missing or blank.
core::Status check_unified_prompt_templates();

// Whether two transcripts have the same lines: ids, texts, speaker labels and identities.
bool same_transcript_evidence(const std::vector<storage::TranscriptLine>& a,
                              const std::vector<storage::TranscriptLine>& b);

// The participant labels of the meeting's attendance when the template lists its
// participants; none when it does not, or when the account changed while they were read.
std::vector<summary::ParticipantLabel> meeting_participant_labels(
    const storage::StorageRoot& root, std::string_view session_id,
    const std::optional<templates::MeetingTemplate>& template_choice);

// Fails with the documents' message, the storage or speaker error's text,
// kTranscriptChangedBeforeSummary or kPromptNotRendered. The prompt shows the remembered
// spellings of `memory`, the model job's memory context (none: no memory block).
core::Result<PreparedUnifiedRequest> prepare_unified_request(const storage::StorageRoot& root,
                                                             const UnifiedRequestInput& input,
                                                             const memory::MemoryJobContext* memory = nullptr);

}  // namespace quorvil::workstream
