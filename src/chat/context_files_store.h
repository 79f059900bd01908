// A meeting's context files as stored: the `contextFiles` list of its session.json.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "storage/storage_error.h"
#include "storage/storage_root.h"

namespace quorvil::chat {

// Replaces `contextFiles` in the meeting's session.json with `paths` (updatedAt set to now); the load's or the
// save's error is returned and the file is then as it was.
storage::StorageStatus update_session_context_files(const storage::StorageRoot& root, std::string_view session_id,
                                                     const std::vector<std::string>& paths);

}  // namespace quorvil::chat
