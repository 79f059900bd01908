// Undoing the agent's edit of a file: the working copy gets its backup's bytes again and every
// record of that working copy leaves the meeting's "data/edited_files.json". Nothing the
// front end sends is trusted: the record must be there once, the sent paths must be its paths,
// the working copy must lie in the meeting's output/ folder and the backup in its backup/
// folder, and the two must be different files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sessions/edited_files.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"

namespace quorvil::sessions {

inline constexpr std::string_view kUndoRecordMissing = "Edited file record is missing or ambiguous";
inline constexpr std::string_view kUndoFileMissing = "Undo file is missing";
inline constexpr std::string_view kUndoPathsMismatch =
    "Undo paths do not match this session's independent output and backup";
inline constexpr std::string_view kUndoMetadataOutside = "Undo metadata is outside this session";
inline constexpr std::string_view kUndoMissingOutputParent = "Missing output parent";
inline constexpr std::string_view kUndoRollbackFailed = "Undo metadata failed and restoring edited bytes failed";
inline constexpr std::string_view kUndoStagingLockUnavailable = "Staging lock unavailable";

struct UndoOutcome {
  std::vector<EditedFile> kept;
  std::vector<std::string> removed_ids;
};

// Under the staging lock. The new list is written and flushed first; then the backup's bytes
// replace the working copy and the new list replaces the old one. When the list cannot be put
// in place the edited bytes go back over the working copy. Every refusal before the working
// copy is replaced leaves the working copy, the backup and the list as they were.
storage::StorageResult<UndoOutcome> undo_edited_file(const storage::StorageRoot& storage, std::string_view session_id,
                                                     std::string_view file_id, std::string_view file_path,
                                                     std::string_view backup_path);

}  // namespace quorvil::sessions
