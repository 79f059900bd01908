/*
 * Loads the session's record, adds a live meeting block when it has none and saves it back; a
 * failed load or save ends in a warning, and the caller is told nothing.
 */
#include "recording/meeting_start_record.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/utc_stamp.h"
#include "storage/session_record.h"

namespace quorvil::recording {

void persist_meeting_start(const storage::StorageRoot& root, const std::string& session_id) {
  auto record = storage::load_session_metadata(root, session_id);
  if (!record) {
    core::log::warn("quorvil::recording", "Could not persist meeting start", {{"error", record.error().message()}});
    return;
  }
  if (record->meeting) return;
  const std::string now = core::format_utc_stamp(core::now_utc());
  // One stamp fills both time fields, so they are equal in a new block.
  record->meeting = storage::MeetingMetadata{"live", now, now, std::nullopt};
  if (auto saved = storage::save_session_metadata(root, *record); !saved) {
    core::log::warn("quorvil::recording", "Could not persist meeting start", {{"error", saved.error().message()}});
  }
}

}  // namespace quorvil::recording
