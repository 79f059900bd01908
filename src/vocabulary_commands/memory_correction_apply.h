// Carrying a previewed term correction out as one user action: the meeting's files prepared by
// the correction pass, the account memory taught the settled spelling, then the meeting's files
// published. The memory's change stays when the meeting's files cannot follow.
#pragma once

#include <cstdint>
#include <string>

#include "memory/account_memory.h"
#include "memory/memory_entry.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "vocabulary_commands/term_correction.h"
#include "vocabulary_commands/term_correction_request.h"

namespace quorvil::vocabulary_commands {

inline constexpr std::string_view kCorrectionPublicationFailedLog =
    "Vocabulary saved but meeting correction publication failed";
inline constexpr std::string_view kCorrectionReadbackFailedLog = "Vocabulary correction committed but readback failed";

struct MeetingCorrectionOutcome {
  memory::MemorySnapshot memory;
  storage::StorageStatus published;
};

// The kind a new memory entry of the settled spelling gets: the first draft spelled like it,
// else the first term of data/vocabulary.json spelled like the original (or whose original is a
// variant), byte for byte; a term otherwise. An unreadable term list counts as no match; an
// unreadable edits record is the error.
storage::StorageResult<memory::MemoryEntryKind> correction_term_kind(const storage::StorageRoot& root,
                                                                     const TermCorrectionRequest& request);

// The body of the apply, with the meeting's speaker state checked and the session-data lock
// held. Refusals (the stamps, the pass, the memory's codes) are InvalidPath with the code; a
// failed publication is kept in the outcome.
storage::StorageResult<MeetingCorrectionOutcome> apply_term_correction_to_meeting(
    const storage::StorageRoot& root, const TermCorrectionRequest& request, const std::string& stamp,
    std::int64_t expected_user, const std::string& expected_memory_revision, const MeetingSnapshot& snapshot);

}  // namespace quorvil::vocabulary_commands
