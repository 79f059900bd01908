/*
 * Moves a meeting's stored record to processing by loading it, setting its end and duration, and
 * saving it whole. A failed load or save is passed on, and the caller gets the updated record only
 * after the save succeeded.
 */
#include "recording/meeting_end_record.h"

#include "core/utc_stamp.h"
#include "storage/session_record.h"

namespace quorvil::recording {

storage::StorageResult<storage::SessionMetadata> persist_meeting_end(const storage::StorageRoot& root,
                                                                        const std::string& session_id,
                                                                        core::SystemTime ended_at,
                                                                        std::uint64_t duration_ms) {
  auto record = storage::load_session_metadata(root, session_id);
  if (!record) return std::unexpected(record.error());
  const std::string stamp = core::format_utc_stamp(ended_at);
  // A record without meeting data gets some here, with the end time standing in as its start
  // stamp; existing data keeps its other fields.
  if (!record->meeting) record->meeting = storage::MeetingMetadata{"live", stamp, std::nullopt, std::nullopt};
  record->meeting->ended_at = stamp;
  record->duration_ms = duration_ms;
  record->state = storage::SessionState::Processing;
  record->updated_at = stamp;
  if (auto saved = storage::save_session_metadata(root, *record); !saved) return std::unexpected(saved.error());
  return record;
}

}  // namespace quorvil::recording
