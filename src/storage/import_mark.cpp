/*
 * Loads a meeting's record, replaces its whole `meeting` description and saves it; one stamp
 * serves both that description and updated_at, and a failed load returns before anything is
 * written.
 */
#include "storage/import_mark.h"

#include "core/utc_stamp.h"
#include "storage/session_record.h"

namespace quorvil::storage {

StorageStatus mark_session_imported(const StorageRoot& root, std::string_view session_id, core::SystemTime now) {
  auto record = load_session_metadata(root, session_id);
  if (!record) return std::unexpected(record.error());
  const std::string stamp = core::format_utc_stamp(now);
  record->meeting = MeetingMetadata{std::string(kImportedSource), stamp, std::nullopt, std::nullopt};
  record->updated_at = stamp;
  return save_session_metadata(root, *record);
}

}  // namespace quorvil::storage
