// The meeting summary job that writes a finished meeting's summary again for its current
// speaker names: the named transcript, the attached files with the correction notes and the
// summary as it stands go to the program's agent server ("speaker-summary-regeneration.md"),
// and the answer's <summary> and <citations> sections come back. Nothing is written.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async_lock.h"
#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"
#include "templates/meeting_template.h"
#include "workstream/context_files.h"

namespace quorvil::workstream {

inline constexpr std::string_view kSpeakerSummaryPromptName = "speaker-summary-regeneration.md";
// The code of the error whose message is kModelDidNotRespond when the job's profile lookup
// timed out or could not connect.
inline constexpr std::string_view kProfileLookupUnavailableCode = "profileLookupUnavailable";
inline constexpr std::string_view kNoSummarySection = "The summary answer had no <summary> section.";

struct SummaryRegenerationModelInput {
  host::AppHandle app;
  storage::StorageRoot root;
  std::string session_id;
  std::vector<storage::TranscriptLine> lines;  // with the speakers' display names
  std::uint64_t speaker_revision = 0;          // of the names `lines` carry
  std::vector<std::string> context_paths;
  std::vector<ParsedFile> parsed_files;
  std::string correction_notes_text;  // the prompt's correction-notes section, may be empty
  std::string current_summary;
  // The template whose structure the summary follows; the meeting's own (or the selected
  // one) when none.
  std::optional<templates::MeetingTemplate> template_choice;
  std::shared_ptr<const core::AsyncRwLock::ReadGuard> account_hold;
};

struct RegeneratedSummaryAnswer {
  std::string summary;          // the <summary> section, trimmed
  std::string citations_block;  // "<citations>…</citations>", empty when the answer had none
  std::uint64_t speaker_revision = 0;  // of the lines the prompt was built from
};

// The prompt, built from the input alone; "Required prompt template unavailable: <name>" when
// a document it needs is missing or blank.
core::Result<std::string> speaker_summary_prompt(const SummaryRegenerationModelInput& input);

// The answer taken apart: kNoSummarySection without a complete <summary> section.
core::Result<RegeneratedSummaryAnswer> read_regenerated_summary_answer(std::string_view answer,
                                                                       std::uint64_t speaker_revision);

// Runs in the caller's model-job scope. Fails with the prompt's message, the job's route or
// exchange error ("Could not regenerate summary: <error>", "Summary regen failed: <answer>"),
// kModelDidNotRespond (code kProfileLookupUnavailableCode) when the profile
// lookup failed on a time-out or connection error, or the answer's.
core::Task<core::Result<RegeneratedSummaryAnswer>> regenerate_summary_model_job(SummaryRegenerationModelInput input);

}  // namespace quorvil::workstream
