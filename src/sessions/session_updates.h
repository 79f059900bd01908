// Load-modify-save edits of a meeting record that also stamp its `updatedAt`.
#pragma once

#include <string_view>

#include "storage/session_metadata.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"

namespace quorvil::sessions {

// Sets the stored state; answers the updated record.
StorageResult<SessionMetadata> update_session_state(const StorageRoot& root, std::string_view session_id,
                                                    SessionState state);

// Sets the name and whether it is a provisional automatic title.
StorageResult<SessionMetadata> rename_session_metadata(const StorageRoot& root, std::string_view session_id,
                                                       std::string_view name, bool name_is_provisional);

}  // namespace quorvil::sessions
