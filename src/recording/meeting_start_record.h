// The meeting's start, written once into its session.json: a resumed recording keeps the
// first start.
#pragma once

#include <string>

#include "storage/storage_root.h"

namespace quorvil::recording {

// Failures are logged ("Could not persist meeting start") and otherwise ignored.
void persist_meeting_start(const storage::StorageRoot& root, const std::string& session_id);

}  // namespace quorvil::recording
