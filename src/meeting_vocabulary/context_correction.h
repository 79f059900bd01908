// After the correction job: the new correction notes stored with the meeting's term list, and
// every text derived from the transcript brought in line with them (transcript.md, todos.md,
// the summary document or summary.md, and the citations). run_context_correction is the one
// entry: it runs the flow alone in the process, on one consistent read of the meeting's
// speaker state, records which attached files the correction used and tells the windows.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "host/app_handle.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/batch_attempt.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "vocabulary/correction_notes.h"
#include "vocabulary/parsed_file.h"

namespace quorvil::meeting_vocabulary {

inline constexpr std::string_view kCouldNotSaveCorrectionNotes = "Could not save correction notes";
inline constexpr std::string_view kSupersededBeforeCorrection =
    "Transcription was superseded before correction publication";
inline constexpr std::string_view kSupersededBeforeContext = "Transcription was superseded before context publication";
inline constexpr std::string_view kContextStateEvent = "correction:context_state";

// The flow itself; the caller holds the context-correction lock. False (nothing written) when
// the attempt is no longer the meeting's current one; the first failing step's error otherwise.
storage::StorageResult<bool> apply_context_correction(const storage::StorageRoot& root,
                                                      const std::optional<storage::BatchAttemptRef>& attempt,
                                                      std::string_view session_id,
                                                      const std::vector<vocabulary::CorrectionNote>& new_notes,
                                                      const speaker_evidence::SpeakerState& snapshot);

// The summary document with the notes applied to its literal pieces, one revision up and
// published; false without a document.
storage::StorageResult<bool> republish_summary_document_with_notes(const storage::StorageRoot& root,
                                                                   std::string_view session_id,
                                                                   const std::vector<vocabulary::CorrectionNote>& notes,
                                                                   const speaker_evidence::SpeakerState& snapshot);

// The citations' bullet texts and quotes with the merged notes applied.
storage::StorageStatus correct_summary_citations(const storage::StorageRoot& root, std::string_view session_id,
                                                 const speaker_evidence::SpeakerState& snapshot);

struct ContextCorrectionRequest {
  std::string session_id;
  std::optional<storage::BatchAttemptRef> attempt;
  std::vector<vocabulary::CorrectionNote> notes;
  std::vector<vocabulary::ParsedFile> context_files;  // the files the notes were made with
};

// The flow under the process-wide lock, then data/context_correction.json and
// "correction:context_state" {sessionId, applied} to the windows (when an app is given). The
// corrected transcript lines on success; the messages above otherwise.
core::Result<std::vector<storage::TranscriptLine>> run_context_correction(const storage::StorageRoot& root,
                                                                          const std::optional<host::AppHandle>& app,
                                                                          const ContextCorrectionRequest& request);

// A finished meeting corrected again: the flow with the re-correction's notes, under the same
// lock and on one accepted speaker state, answering the merged notes now in force (the
// meeting's and the user's). The run_context_correction messages on failure; the
// context-correction state and its event are left to the caller.
core::Result<std::vector<vocabulary::CorrectionNote>> publish_meeting_recorrection(
    const storage::StorageRoot& root, const std::string& session_id, const std::vector<vocabulary::CorrectionNote>& notes);

// "correction:context_state" {sessionId, applied} to every window (when an app is given); a
// failed delivery is only logged.
void emit_context_state(const std::optional<host::AppHandle>& app, const std::string& session_id, bool applied);

}  // namespace quorvil::meeting_vocabulary
