// Making a meeting summary's citations again: the summary and the transcript (each passage
// under its utterance token) go to the model, its citations block is read, each cited bullet
// of the summary is bound to the passages it names, the action-item flag of bullets that were
// action items stays, and the result replaces the stored citations only when the meeting's
// citations, summary and transcript are still those the model was shown.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "storage/storage_root.h"
#include "summary/summary_citations.h"
#include "workstream/unified_run.h"

namespace quorvil::workstream {

inline constexpr std::string_view kCitationRebuildBusy = "Finish the current meeting operation before rebuilding citations.";
inline constexpr std::string_view kNoSummaryToCite = "This meeting has no summary.";
inline constexpr std::string_view kNoTranscriptEvidence = "This meeting has no transcript evidence.";
inline constexpr std::string_view kCitationRebuildPromptUnavailable = "Citation rebuild prompt is unavailable.";
inline constexpr std::string_view kCitationRebuildFailed = "Citation rebuild failed: ";
inline constexpr std::string_view kInvalidCitationMap = "The model did not return a valid citation map. Please retry.";
inline constexpr std::string_view kNoSupportedCitations =
    "No supported summary citations were returned. Existing citations were preserved.";
inline constexpr std::string_view kMeetingChangedDuringRebuild =
    "The meeting changed while citations were rebuilding. Please retry.";

inline constexpr std::string_view kCitationRebuildPrompt = "workstream-rebuild-citations.md";

// Begins the model job and answers its exchange, or the failure's text.
using BeginCitationJob = std::function<core::Task<core::Result<UnifiedExchange>>(std::string session_id)>;

// The meeting summary job of the program's agent server (its routing settings those of the
// app's account states), each prompt a task of its own addressed to the extraction agent; the
// key file's read error text when it cannot be read.
core::Task<core::Result<UnifiedExchange>> begin_citation_rebuild_job(std::string session_id,
                                                                     std::optional<host::AppHandle> app);

// The body, without the account hold and the model-job scope the command puts around it.
// Answers the stored citations or the message for the user.
core::Task<core::Result<std::vector<summary::SummaryCitationItem>>> rebuild_citations(storage::StorageRoot root,
                                                                                      std::string session_id,
                                                                                      BeginCitationJob begin_job);

// Whether a bullet takes the action-item flag: the bullet without inline Markdown equals an
// earlier action-item bullet's, or starts with it followed by " (".
bool keeps_action_item(const std::vector<summary::SummaryCitationItem>& earlier, std::string_view bullet);

// The command: the new citations as a JSON array, or the message. Holds the account's read
// side from start to answer.
core::Task<core::Result<core::Json>> rebuild_summary_citations(std::string session_id, host::AppHandle app);

}  // namespace quorvil::workstream
