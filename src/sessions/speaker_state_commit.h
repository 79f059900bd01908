// Storing a meeting's transcript lines together with its speaker state: the lines become
// "data/transcript.json" and, with the speakers' display names, "transcript.md". When the
// lines differ from the transcript the speaker state was read for, the speaker names
// revision moves on so that work based on the old transcript can tell.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "speaker_evidence/batch_commit_steps.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/file_replace.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"

namespace quorvil::sessions {

inline constexpr std::string_view kSpeakerRevisionExhausted = speaker_evidence::kSpeakerRevisionExhaustedText;

// Whether two transcripts agree in what their speaker evidence rests on: each line's id, time,
// text and speaker identity.
bool same_speaker_evidence(const std::vector<storage::TranscriptLine>& a, const std::vector<storage::TranscriptLine>& b);

// A summary made from the transcript `previous` keeps that transcript's evidence digest in
// data/summary_transcript_evidence.json (written once, when the file is missing), so that
// readers can tell the summary no longer matches a new transcript.
storage::StorageStatus keep_summary_source_evidence(const storage::StorageRoot& root, std::string_view session_id,
                                                    const std::vector<storage::TranscriptLine>& previous);
// That file as an entry of a publication of several meeting files; none when it is not to be
// written. Writes nothing.
storage::StorageResult<std::optional<storage::PublicationItem>> summary_source_evidence_item(
    const storage::StorageRoot& root, std::string_view session_id, const std::vector<storage::TranscriptLine>& previous);

// Writes the lines under the accepted speaker state and publishes the summary again with the
// speakers' names; the caller holds speaker_storage_lock.
storage::StorageStatus store_speaker_state_change(const speaker_evidence::SpeakerState& state, const std::vector<storage::TranscriptLine>& lines,
                                         const storage::StorageRoot& root, std::string_view session_id);

// Lines with a speaker label but no identity get one identity per commit (a fresh attempt id
// with the label as the provider's speaker), then the lines are stored with the meeting's
// speaker state under speaker_storage_lock.
storage::StorageStatus commit_session_speaker_state(const storage::StorageRoot& root, std::string_view session_id,
                                           std::vector<storage::TranscriptLine> lines);

}  // namespace quorvil::sessions
