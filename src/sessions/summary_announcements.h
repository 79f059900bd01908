// Handing background summary results over safely: each runs inside the checked speaker-state
// transaction (with_consistent_speaker_state), so what it announces or writes belongs to one
// speaker state. A result of a whole-meeting transcription attempt that is no longer the
// meeting's current one is dropped without an event.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/app_handle.h"
#include "storage/batch_attempt.h"
#include "storage/speaker_names.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"
#include "summary/meeting_notes.h"
#include "summary/summary_citations.h"

namespace quorvil::speaker_evidence {
struct SpeakerState;
}

namespace quorvil::sessions {

// What a summary generation read: it is published only while all of it still holds.
struct SummaryExpectation {
  std::uint64_t speaker_revision = 0;
  std::optional<std::string> summary_text;
  std::optional<std::vector<summary::MeetingNote>> notes;
  std::vector<storage::TranscriptLine> evidence_lines;
};

// Whether the checked state is still what the generation read (the notes compared as their
// JSON text); a serialisation error.
storage::StorageResult<bool> summary_expectation_holds(const speaker_evidence::SpeakerState& state,
                                                       const SummaryExpectation& expected);

// The summary as the one note "note-<meeting id>" made at `timestamp`, announced as
// "notes:produced". False (and no event) for an attempt that is no longer current.
storage::StorageResult<bool> announce_produced_summary_note(const host::AppHandle& app, const storage::StorageRoot& root,
                                                   std::string_view session_id,
                                                   const std::optional<storage::BatchAttemptRef>& attempt,
                                                   std::string summary_text, std::string timestamp);
storage::StorageResult<bool> announce_produced_note(const host::AppHandle& app, const storage::StorageRoot& root,
                                           std::string_view session_id,
                                           const std::optional<storage::BatchAttemptRef>& attempt, summary::MeetingNote note);

// Publishes the generated Markdown with its bound citation items as the meeting's new summary
// document when the speaker-names revision, the summary text, the notes and the transcript
// evidence are still those expected; answers the new summary.md text, or none (nothing
// written) when something changed.
storage::StorageResult<std::optional<std::string>> publish_summary_if_unchanged(
    const storage::StorageRoot& root, std::string_view session_id, const SummaryExpectation& expected,
    std::string_view summary_markdown, const std::vector<summary::SummaryCitationItem>& citations = {});

}  // namespace quorvil::sessions
