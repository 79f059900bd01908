// Removing a term from a meeting's vocabulary: the spellings it stood for are kept as they were
// heard from now on, and the files a correction of it rewrote are put back from the projection
// where nobody changed them since. Nothing is written here; the caller publishes the answer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "meeting_vocabulary/vocabulary_edits.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "vocabulary/session_vocabulary.h"
#include "vocabulary_commands/projection_record.h"
#include "vocabulary_commands/term_correction.h"

namespace quorvil::vocabulary_commands {

struct MeetingRewrite {
  meeting_vocabulary::VocabularyEdits edits;
  std::vector<FileReplacement> replacements;
};

// `term` as the meeting's vocabulary view shows it and the spelling it had before. Fails with
// "memory:invalid_correction" beyond 200 user notes, "memory:stale_correction" when the undo's
// snapshot no longer matches, or a read's storage error.
storage::StorageResult<MeetingRewrite> rewrite_meeting_artifacts(const storage::StorageRoot& root,
                                                                 std::string_view session_id,
                                                                 const vocabulary::SessionTerm& term,
                                                                 const std::string& previous,
                                                                 const MeetingSnapshot& snapshot);

}  // namespace quorvil::vocabulary_commands
