// Writing a meeting's complete note list back to its files, inside the checked speaker-state
// transaction (with_consistent_speaker_state). A meeting with a summary document gets the document
// republished with the notes as its sections; one without gets the plain note form:
// summary.md (the corrected contents joined by an empty line), data/notes.json and, when the
// summary had no evidence yet, data/summary_transcript_evidence.json.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "speaker_evidence/speaker_state.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "summary/meeting_notes.h"

namespace quorvil::sessions {

// What a note publication wrote: the summary.md text and the notes as data/notes.json holds them.
struct PublishedNotes {
  std::string summary;
  std::vector<summary::MeetingNote> notes;
};

// One publication recorded in the meeting folder, all files or none (a kill between its
// renames is completed at the next start or locked speaker-state read); the caller holds speaker_storage_lock through
// with_consistent_speaker_state and `root` is the root it pinned.
storage::StorageResult<PublishedNotes> publish_meeting_notes(const storage::StorageRoot& root, std::string_view session_id,
                                                             const std::vector<summary::MeetingNote>& notes,
                                                             const speaker_evidence::SpeakerState& state);
// publish_meeting_notes for a caller that needs nothing of what was written.
storage::StorageStatus publish_session_notes(const storage::StorageRoot& root, std::string_view session_id,
                                    const std::vector<summary::MeetingNote>& notes, const speaker_evidence::SpeakerState& state);

}  // namespace quorvil::sessions
