// Making a new meeting: its id from the time and the name, its folders and its first record.
#pragma once

#include <string>
#include <string_view>

#include "core/clock.h"
#include "storage/session_metadata.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"

namespace quorvil::sessions {

// "%Y-%m-%d_%H%M%S" in UTC, "_", then the name's first 50 characters with every character that
// is not a Unicode letter, digit or "-" replaced by "_".
std::string build_session_id(core::SystemTime now, std::string_view name);

// The local time as "%Y-%m-%d %H:%M", used when a meeting is created without a name.
std::string default_session_name(core::SystemTime now);

// Creates the meeting folder with backup/, output/ and data/ and writes the first record
// (in `state`: a recording's, unless a meeting is made without one). The folder is created exclusively: when a meeting of the same id
// already exists (same second, same name), the next free id is taken ("<id>-2", "<id>-3", ...).
// Folders made before a failure stay. The returned record has no path fields.
storage::StorageResult<storage::SessionMetadata> create_session_storage(const storage::StorageRoot& root, std::string_view name,
                                                      bool name_is_provisional,
                                                      storage::SessionState state = storage::SessionState::Recording);

}  // namespace quorvil::sessions
