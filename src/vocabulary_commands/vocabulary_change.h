// What `change_session_vocabulary` does to one meeting once its guards are passed: each mode
// decides the meeting's edits record, the files to replace and the account memory's side of
// the change, and everything is published together. Nothing is written before the publication.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "meeting_vocabulary/vocabulary_edits.h"
#include "memory/account_memory.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "vocabulary/session_vocabulary.h"
#include "vocabulary_commands/projection_record.h"
#include "vocabulary_commands/term_correction.h"
#include "vocabulary_commands/vocabulary_change_request.h"
#include "vocabulary_commands/vocabulary_publication.h"

namespace quorvil::vocabulary_commands {

struct VocabularyChangeArguments {
  std::int64_t expected_user = 0;
  std::string expected_memory_revision;
  std::string session_id;
  SessionVocabularyChange change;
};

// What one mode decided, before the publication.
struct VocabularyChangePlan {
  meeting_vocabulary::VocabularyEdits edits;
  std::vector<FileReplacement> term_list;  // data/vocabulary.json, when the mode replaces it
  std::vector<FileReplacement> files;      // every other file, in the mode's order
  MemoryChange memory = NoMemoryChange{};
  std::optional<meeting_vocabulary::VocabularyKindUndo> kind_change;
  std::optional<std::string> added;  // the spelling an undo is to count as removed
};

// The kind change's undo for the term-list entry with exactly this original and term (none when
// there is no such entry); a read failure is the error.
storage::StorageResult<meeting_vocabulary::VocabularyKindUndo> snapshot_kind_change(
    const storage::StorageRoot& root, std::string_view session_id, const std::string& original, const std::string& term,
    vocabulary::SessionTermKind kind);

// The meeting's term list rebuilt from its merged correction notes with the one addition (source
// "user_edit") merged in, as the replacement of data/vocabulary.json.
storage::StorageResult<FileReplacement> upsert_session_term(const storage::StorageRoot& root, std::string_view session_id,
                                                            const vocabulary::SessionTerm& addition);

// The meeting's last change taken back when `token` is its current undo token: the recorded
// drafts, removed spellings, groups and projection, the projected files put back and the kind
// change reversed. The stale code when the token, a projected file or the kind-changed entry
// moved on.
storage::StorageResult<VocabularyChangePlan> undo_session_vocabulary_change(const storage::StorageRoot& root,
                                                                            std::string_view session_id,
                                                                            const std::string& token,
                                                                            meeting_vocabulary::VocabularyEdits edits,
                                                                            const MeetingSnapshot& snapshot);

// The change applied to the meeting and published with the memory; the memory after it, or one
// memory error code.
core::Result<memory::MemorySnapshot> apply_session_vocabulary_change(const storage::StorageRoot& root,
                                                                     const VocabularyChangeArguments& arguments,
                                                                     const MeetingSnapshot& snapshot);

}  // namespace quorvil::vocabulary_commands
