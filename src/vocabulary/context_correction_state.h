// Whether a meeting's context correction was made with its current context files, as
// "data/context_correction.json" records it.
#pragma once

#include <string_view>

#include "storage/storage_root.h"

namespace quorvil::vocabulary {

// False for a bad id, an unreadable session.json or a missing, unreadable, oversized (over
// 1 MiB) or malformed file; otherwise whether the stored paths, not empty, equal the meeting's
// context files as sets (backslashes read as "/", a drive path lower-cased).
bool load_context_correction_state(const storage::StorageRoot& root, std::string_view session_id);

}  // namespace quorvil::vocabulary
