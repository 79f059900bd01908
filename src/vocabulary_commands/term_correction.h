// The term correction pass: a batch of corrections of one meeting becomes the user's correction
// notes, the term list, the vocabulary edits and every meeting text rewritten with them. The
// pass writes nothing; it answers the files to publish, the edits record last, after proving
// that none of the files it read changed meanwhile.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "meeting_vocabulary/vocabulary_edits.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/session_metadata.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "vocabulary/correction_notes.h"
#include "vocabulary/session_vocabulary.h"
#include "vocabulary_commands/projection_check.h"
#include "vocabulary_commands/projection_record.h"
#include "vocabulary_commands/term_correction_request.h"

namespace quorvil::vocabulary_commands {

// What the calling command loaded for the meeting under its locks.
struct MeetingSnapshot {
  const speaker_evidence::SpeakerState& state;
  TranscriptState transcript;
};

// The transcript state of a loaded speaker state: its names' revision, its transcript file and
// the digest of that file's text as it is now.
storage::StorageResult<TranscriptState> transcript_state_for(const storage::StorageRoot& root, std::string_view session_id,
                                                             const speaker_evidence::SpeakerState& state);

// The working copies one request after another changes.
struct CorrectionWork {
  std::vector<vocabulary::CorrectionNote> user_notes;
  std::vector<vocabulary::CorrectionNote> model_notes;
  std::vector<vocabulary::SessionTerm> terms;
  const meeting_vocabulary::VocabularyEdits* edits = nullptr;  // for the settled term's kind
  std::vector<vocabulary::CorrectionNote> retargeting;  // the added notes of every request
  std::vector<meeting_vocabulary::SpellingPair> pairs;
  std::set<std::string> corrected;  // every spelling replaced
};
// One request's notes and settled term; the notes and terms of earlier requests are seen.
void apply_request_to_notes(const TermCorrectionRequest& request, CorrectionWork& work);

// The pass's edits record among `replacements` (paths compared by their parts, so a doubled or
// trailing separator does not matter); none when it is not there.
const FileReplacement* find_vocabulary_edits_replacement(const std::vector<FileReplacement>& replacements,
                                                         const std::filesystem::path& meeting_folder);

struct CorrectionHooks {
  // Runs after every new content is computed, before the stamps are taken again.
  std::function<void()> before_stale_check;
};

// Whether a meeting without a summary document still holds a summary of the older form.
bool holds_older_summary(const speaker_evidence::SpeakerState& state);

// The files to replace, in order: the summary files (when there is a summary document), the
// completed preview, the term list, the user notes, transcript.md, the to-dos, the action items
// and "data/vocabulary_edits.json". Refusals are InvalidPath with the memory code; reads fail
// with their storage error.
storage::StorageResult<std::vector<FileReplacement>> run_term_correction(
    const storage::StorageRoot& root, const std::vector<TermCorrectionRequest>& requests,
    const MeetingSnapshot& snapshot, const CorrectionHooks& hooks = {});

}  // namespace quorvil::vocabulary_commands
