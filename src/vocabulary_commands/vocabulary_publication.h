// The last step of every vocabulary change of a meeting: the account memory's side of the change
// and the meeting's files (the edits record last) published as one step, with the memory put
// back when the meeting's files cannot be written and the whole change completed by the next
// start when a kill cuts it short (memory/memory_publication.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "meeting_vocabulary/vocabulary_edits.h"
#include "memory/account_memory.h"
#include "memory/memory_files.h"
#include "memory/memory_merge_write.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"
#include "vocabulary_commands/projection_record.h"

namespace quorvil::vocabulary_commands {

inline constexpr std::string_view kSyncFailed = "memory:sync_failed";
inline constexpr std::string_view kEditConflict = "memory:edit_conflict";
inline constexpr std::string_view kRollBackFailedLog =
    "Could not roll back vocabulary library after session publication failed";

struct NoMemoryChange {};
// The first entry spelled like one of these (white space collapsed), in this order, is removed.
struct RemoveMemorySpellings {
  std::vector<std::string> spellings;
};
struct UndoMemoryChange {
  std::string token;
};
using MemoryChange = std::variant<NoMemoryChange, memory::UpsertRequest, RemoveMemorySpellings, UndoMemoryChange>;

// The memory change that goes with removing a meeting term: none for a term from the memory,
// else the removal of the term and then its previous spelling.
MemoryChange removal_memory_change(const std::string& term, const std::string& previous, bool from_memory);

struct VocabularyPublication {
  storage::UserId expected_user = 0;
  std::string expected_memory_revision;
  MemoryChange change;
  std::string session_id;
  meeting_vocabulary::VocabularyEdits edits;
  std::vector<FileReplacement> replacements;
  bool record_library_undo = false;
};

// Holds the read side of the account lock and the memory lock throughout. Answers the memory
// after the change; fails with the sign-in text, "memory:account_changed", the memory's codes,
// "memory:edit_conflict", the publication's storage error text with the memory rolled back, or
// "memory:sync_failed" when the roll-back failed too.
core::Result<memory::MemorySnapshot> publish_vocabulary_change(const storage::StorageRoot& root,
                                                               VocabularyPublication publication,
                                                               memory::MemoryFiles& files = memory::disk_memory_files());

}  // namespace quorvil::vocabulary_commands
