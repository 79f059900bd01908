// The mark a meeting made from a file carries in its session.json: its description says it
// was imported, when, and that it has no start or end of its own.
#pragma once

#include <string_view>

#include "core/clock.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"

namespace quorvil::storage {

inline constexpr std::string_view kImportedSource = "imported";

// `meeting` = {source "imported", recordedAt `now`}, without start and end.
StorageStatus mark_session_imported(const StorageRoot& root, std::string_view session_id, core::SystemTime now);

}  // namespace quorvil::storage
