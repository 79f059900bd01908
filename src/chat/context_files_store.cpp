/*
 * Loads a session's whole metadata record, swaps in the new list and time stamp, and saves the
 * record back, so its other fields go out as they were loaded. An empty list clears the stored
 * one.
 */
#include "chat/context_files_store.h"

#include "core/clock.h"
#include "core/utc_stamp.h"
#include "storage/session_record.h"

namespace quorvil::chat {

storage::StorageStatus update_session_context_files(const storage::StorageRoot& root, std::string_view session_id,
                                                     const std::vector<std::string>& paths) {
  auto record = storage::load_session_metadata(root, session_id);
  if (!record) return std::unexpected(record.error());
  record->context_files = paths;
  record->updated_at = core::format_utc_stamp(core::now_utc());
  return storage::save_session_metadata(root, *record);
}

}  // namespace quorvil::chat
