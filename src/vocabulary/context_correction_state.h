// Whether a meeting's context correction was made with its current context files, as
// "data/context_correction.json" records it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "vocabulary/parsed_file.h"

namespace quorvil::vocabulary {

// False for a bad id, an unreadable session.json or a missing, unreadable, oversized (over
// 1 MiB) or malformed file; otherwise whether the stored paths, not empty, equal the meeting's
// context files as sets (backslashes read as "/", a drive path lower-cased).
bool load_context_correction_state(const storage::StorageRoot& root, std::string_view session_id);

// The command get_context_correction_applied: load_context_correction_state over the
// configured sessions root.
bool get_context_correction_applied(std::string session_id);

// Records the files a correction used: the source paths of the files that gave text, as a
// compact JSON array. InvalidPath "Invalid session ID" for a bad id; the meeting's
// session.json must load; the write's error is returned.
storage::StorageStatus write_context_correction_state(const storage::StorageRoot& root, std::string_view session_id,
                                                      const std::vector<ParsedFile>& files);

}  // namespace quorvil::vocabulary
