// The prompt of the summary re-correction, up to the moment it goes to the model: the required
// documents, the check that the run's transcript is the stored one, the meeting's language and
// template, the summary as it stands as a style anchor, and the requests for vocabulary scores
// and participant clean-up. Nothing is written.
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
#include "summary/meeting_notes.h"
#include "templates/meeting_template.h"
#include "workstream/context_files.h"
#include "workstream/participant_cleanup.h"

namespace quorvil::memory {
struct MemoryJobContext;
}

namespace quorvil::workstream {

// The prompt of a summary written again, and its section of the summary as it stands.
inline constexpr std::string_view kSummaryRecorrectPromptName = "workstream-summary-recorrect.md";
inline constexpr std::string_view kPriorSummarySectionName = "workstream-summary-recorrect-prior-summary-section.md";

struct SummaryRecorrectionPromptInput {
  std::string session_id;
  std::vector<storage::TranscriptLine> lines;  // the transcript as the run loaded it
  std::vector<std::string> context_paths;
  std::vector<ParsedFile> parsed_files;
  std::string correction_notes_text;
  std::optional<std::string> prior_summary;
  bool participant_labels = false;  // automatic speaker names are on
};

struct PreparedSummaryRecorrection {
  std::string prompt;
  std::uint64_t speaker_revision = 0;  // of the speaker names when the run began
  // The summary and the edited notes as the speaker state read them then.
  std::optional<std::string> summary_text;
  std::optional<std::vector<summary::MeetingNote>> notes;
  std::optional<std::string> summary_locale;
  std::optional<templates::MeetingTemplate> template_choice;
  std::vector<storage::TranscriptLine> stored_lines;
  std::vector<summary::ParticipantLabel> labels;
  std::optional<meeting_vocabulary::VocabularyScoringContext> scoring;
};

// "Required prompt template unavailable: <name>" for the first of the job's four required
// documents that is missing or blank.
core::Status check_summary_recorrection_templates();

// The prior summary without its action items when the template has a structure text, filled
// into the prior-summary section; empty for an empty summary or a document that cannot be
// loaded (reported on standard error).
std::string prior_summary_section(const std::optional<std::string>& prior_summary,
                                  const std::optional<templates::MeetingTemplate>& template_choice);

// Blocking. Fails with the documents' message, the speaker state's error text or
// kTranscriptChangedBeforeSummary.
core::Result<PreparedSummaryRecorrection> prepare_summary_recorrection(const storage::StorageRoot& root,
                                                                       const SummaryRecorrectionPromptInput& input,
                                                                       const memory::MemoryJobContext* memory);

}  // namespace quorvil::workstream
