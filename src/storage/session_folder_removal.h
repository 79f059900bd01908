// Removing a meeting's folder from the sessions root of the active account: by its folder
// name, or, when no folder has that name, the first folder whose session.json carries the id.
#pragma once

#include <string_view>

#include "storage/storage_error.h"
#include "storage/storage_root.h"

namespace quorvil::storage {

// InvalidPath "Invalid session ID" for an id that is not one plain path component; Io when a
// removal or the listing of the root fails. Signed out, a missing root or an id found nowhere
// remove nothing and succeed. Blocking; takes no lock.
StorageStatus remove_session_folder(const StorageRoot& root, std::string_view session_id);

}  // namespace quorvil::storage
