/*
 * Both functions load the whole session record, change their fields and save it again, so they
 * must not run at the same time as another writer of that record, whose change could be lost.
 */
#include "recording_import/import_record.h"

#include "core/utc_stamp.h"
#include "storage/import_mark.h"
#include "storage/session_record.h"

namespace quorvil::recording_import {

storage::StorageResult<storage::SessionMetadata> mark_session_name_provisional(const storage::StorageRoot& root,
                                                                                 std::string_view session_id) {
  auto record = storage::load_session_metadata(root, session_id);
  if (!record) return std::unexpected(record.error());
  record->name_is_provisional = true;
  record->updated_at = core::format_utc_stamp(core::now_utc());
  if (auto saved = storage::save_session_metadata(root, *record); !saved) return std::unexpected(saved.error());
  return record;
}

storage::StorageResult<bool> persist_imported_media_duration(const storage::StorageRoot& root,
                                                              std::string_view session_id, std::uint64_t duration_ms) {
  auto record = storage::load_session_metadata(root, session_id);
  if (!record) return std::unexpected(record.error());
  // Answers false, not an error, when there is nothing to store. The imported mark therefore has
  // to be on the record before this runs, or the duration is dropped.
  if (duration_ms == 0 || !record->meeting || record->meeting->source != storage::kImportedSource) return false;
  // `updated_at` is left as it was, unlike in the function above.
  record->duration_ms = duration_ms;
  if (auto saved = storage::save_session_metadata(root, *record); !saved) return std::unexpected(saved.error());
  return true;
}

}  // namespace quorvil::recording_import
