// Whether the meeting files a vocabulary change rewrote are still exactly as it left them: the
// transcript it was made from and every recorded file's digest. An undo or a removal checks
// this before it puts earlier contents back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "meeting_vocabulary/vocabulary_edits.h"
#include "speaker_evidence/speaker_snapshot.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"

namespace quorvil::vocabulary_commands {

inline constexpr std::string_view kStaleCorrection = "memory:stale_correction";
inline constexpr std::string_view kInvalidCorrection = "memory:invalid_correction";
inline constexpr std::string_view kMeetingBusy = "memory:meeting_busy";
inline constexpr std::string_view kLegacySummary = "memory:legacy_summary";

// The coded refusals travel as the InvalidPath case whose text is the code.
storage::SessionStorageError memory_code_error(std::string_view code);

// The only meeting files a projection may name, spelled exactly so.
inline constexpr std::array<std::string_view, 11> kProjectablePaths = {
    "todos.md",
    "summary.md",
    "transcript.md",
    "data/notes.json",
    "data/todos.json",
    "data/vocabulary.json",
    "data/summary_document.json",
    "data/all_action_items.json",
    "data/summary_citations.json",
    "data/user_correction_notes.json",
    "data/summary_speaker_revision.json",
};
bool is_projectable_path(std::string_view relative);

// What a projection remembers of the transcript it was made from.
struct TranscriptState {
  std::uint64_t speaker_revision = 0;
  std::uint8_t transcript_source = 0;  // 0 none, 1 data/transcript.json, 2 data/realtime_transcript.json
  std::string raw_transcript;  // SHA-256 of the transcript text read, lower-case hexadecimal
};
TranscriptState transcript_state_of(const speaker_evidence::SpeakerStateSnapshot& snapshot);

// Success, the storage root's error, or the stale code when the transcript moved on or a recorded
// file is missing, unreadable, changed or not projectable. Reads, never writes.
storage::StorageStatus check_projection_current(const storage::StorageRoot& root, std::string_view session_id,
                                                const TranscriptState& state,
                                                const meeting_vocabulary::VocabularyProjectionUndo& projection);

}  // namespace quorvil::vocabulary_commands
