// A finished meeting's summary written again for its current speaker names, on the person's
// request: read and checked against what the person saw, rewritten by the meeting summary job,
// composed with the meeting's to-dos and saved action items, its citations bound again, and
// published as one step only while nothing the summary is made from changed meanwhile.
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
#include "sessions/session_manager.h"
#include "speaker_evidence/speaker_state.h"
#include "speakers/speaker_names_view.h"
#include "storage/storage_root.h"
#include "summary/meeting_notes.h"
#include "summary/summary_citations.h"
#include "templates/meeting_template.h"

namespace quorvil::workstream {

inline constexpr std::string_view kMeetingOperationRunning =
    "Finish the current meeting operation before regenerating its summary.";
inline constexpr std::string_view kSummaryOrNamesChanged = "Summary or speaker names changed. Reopen the meeting and retry.";
inline constexpr std::string_view kNeedsSummaryAndTranscript = "This meeting needs a saved summary and transcript.";
inline constexpr std::string_view kSavedActionItemsUnreadable = "Saved action items could not be read: ";
inline constexpr std::string_view kNamesChangedRegenerate = "Speaker names changed. Regenerate the summary again.";
inline constexpr std::string_view kSummaryGenerationNoText = "Summary generation returned no text.";
inline constexpr std::string_view kMeetingChangedWhileGenerating =
    "The meeting changed while its summary was generating. Your changes were preserved; retry.";
inline constexpr std::string_view kNamesChangedBeforeCommit = "Speaker names changed before summary commit";

struct SpeakerSummaryJob {
  storage::StorageRoot root;
  std::string session_id;
  std::string expected_summary;
  std::uint64_t expected_revision = 0;
  // The template the meeting uses from now on; none keeps its own.
  std::optional<templates::MeetingTemplate> template_choice;
  sessions::SessionManager& manager;
  host::AppHandle app;
  // The command's account-switch hold, shared by the job's agent turns.
  std::shared_ptr<const core::AsyncRwLock::ReadGuard> account_hold;
};

struct RegeneratedSpeakerSummary {
  speakers::SpeakerNamesView snapshot;
  std::vector<summary::MeetingNote> notes;  // the one regenerated note as stored
  std::vector<summary::SummaryCitationItem> citations;
};

// The publication alone (the speaker lock held): the new document's six files and, with a
// template, data/meeting-summary-template.json in one step recorded in the meeting folder.
// Answers the note as stored.
storage::StorageResult<summary::MeetingNote> publish_regenerated_summary(
    const storage::StorageRoot& root, std::string_view session_id, const speaker_evidence::SpeakerState& after,
    std::string_view summary_markdown, const std::vector<summary::SummaryCitationItem>& citations,
    const std::optional<templates::MeetingTemplate>& template_choice);

// Runs in the caller's model-job scope. Every failure is its text; failures before the
// commit write nothing.
core::Task<core::Result<RegeneratedSpeakerSummary>> run_speaker_summary_regeneration(SpeakerSummaryJob job);

}  // namespace quorvil::workstream
