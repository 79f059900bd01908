// After a retried whole-meeting transcription replaced a meeting's transcript, the summary's
// citations and the lines each to-do cites are carried over to the new lines, as long as the
// retry's attempt is still the meeting's current one.
#pragma once

#include <vector>

#include "storage/batch_attempt.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"

namespace quorvil::batch_transcription {

// Takes speaker_storage_lock. Nothing is touched once another attempt or a speaker edit has
// moved the meeting on. Errors: reading the speaker names, the transcript, the citations or
// the to-dos, and writing them back.
storage::StorageStatus rebind_citations_after_retry(const storage::StorageRoot& root,
                                                     const storage::BatchAttemptRef& attempt,
                                                     const std::vector<storage::TranscriptLine>& old_lines);

}  // namespace quorvil::batch_transcription
