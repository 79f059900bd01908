// A finished meeting's summary written again by a model after new correction notes: the
// transcript, the attached files with the notes and the summary as it stands (as a style
// anchor) go to the model; its answer is brought into the meeting's summary form (action items
// from the stored to-dos, citations bound again) and published only when neither the speaker
// names nor the edited notes changed meanwhile.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/opencode_agent_service.h"
#include "core/async_lock.h"
#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "sessions/session_manager.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"
#include "vocabulary/correction_notes.h"
#include "workstream/context_files.h"

namespace quorvil::workstream {

inline constexpr std::string_view kEmptySummaryRegenAnswer = "LLM returned empty response for summary regen";
inline constexpr std::string_view kModelDidNotRespond = "Quorvil didn\u2019t respond in time. Try again?";

struct SummaryRecorrectionInput {
  host::AppHandle app;
  sessions::SessionManager& manager;
  storage::StorageRoot root;
  std::string session_id;
  std::vector<storage::TranscriptLine> lines;  // with the speakers' names, as the run loaded them
  std::vector<std::string> context_paths;
  std::vector<ParsedFile> parsed_files;
  std::string correction_notes_text;  // the prompt's correction-notes section, may be empty
  std::optional<std::string> prior_summary;  // summary.md; none when it does not exist
  std::vector<vocabulary::CorrectionNote> notes;  // the notes in force
  // The caller's account-switch hold, shared by the job's agent turns.
  std::shared_ptr<const core::AsyncRwLock::ReadGuard> account_hold;
};

// What a test may do between the steps of a run.
struct SummaryRecorrectionSeams {
  // Called once the answer was accepted, before the publication (a test renames a speaker).
  std::function<void()> before_publication;
};

// The meeting summary job's agent service, or none when its route failed on a transient
// error; a route with another error still gives the service, which fails with it.
core::Task<core::Result<std::optional<agent::OpencodeAgentService>>> begin_meeting_summary_service(
    host::AppHandle app, std::string session_id, std::shared_ptr<const core::AsyncRwLock::ReadGuard> account_hold);

// The summary as stored after its publication, or the failure's text (the run error of the
// re-correction). Runs in a model-job scope of its own with the task's vocabulary-memory job
// context (a new one for the active account when the task has none).
core::Task<core::Result<std::string>> recorrect_summary(SummaryRecorrectionInput input,
                                                        SummaryRecorrectionSeams seams = {});

}  // namespace quorvil::workstream
