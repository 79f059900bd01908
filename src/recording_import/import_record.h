// What an import writes into the meeting's session.json besides its state and the imported
// mark (storage/import_mark.h): that its name is provisional until a title is suggested, and
// the media's duration.
#pragma once

#include <cstdint>
#include <string_view>

#include "storage/session_metadata.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"

namespace quorvil::recording_import {

// `nameIsProvisional` = true and `updatedAt` = now.
storage::StorageResult<storage::SessionMetadata> mark_session_name_provisional(const storage::StorageRoot& root,
                                                                                 std::string_view session_id);

// Stores `durationMs` only for an imported meeting and a duration other than 0; answers
// whether it was stored.
storage::StorageResult<bool> persist_imported_media_duration(const storage::StorageRoot& root,
                                                              std::string_view session_id, std::uint64_t duration_ms);

}  // namespace quorvil::recording_import
