// Load-modify-save edits of a meeting record that also stamp its `updatedAt`.
#pragma once

#include <string_view>

#include "storage/session_metadata.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"

namespace quorvil::sessions {

// Sets the stored state; answers the updated record.
storage::StorageResult<storage::SessionMetadata> update_session_state(const storage::StorageRoot& root, std::string_view session_id,
                                                    storage::SessionState state);

// Sets the name and whether it is a provisional automatic title.
storage::StorageResult<storage::SessionMetadata> rename_session_metadata(const storage::StorageRoot& root, std::string_view session_id,
                                                       std::string_view name, bool name_is_provisional);

}  // namespace quorvil::sessions
