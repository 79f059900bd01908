#include "recording/meeting_end_record.h"

#include "core/utc_stamp.h"
#include "storage/session_record.h"

namespace quorvil::recording {

sessions::StorageResult<sessions::SessionMetadata> persist_meeting_end(const sessions::StorageRoot& root,
                                                                        const std::string& session_id,
                                                                        core::SystemTime ended_at,
                                                                        std::uint64_t duration_ms) {
  auto record = sessions::load_session_metadata(root, session_id);
  if (!record) return std::unexpected(record.error());
  const std::string stamp = core::format_utc_stamp(ended_at);
  if (!record->meeting) record->meeting = sessions::MeetingMetadata{"live", stamp, std::nullopt, std::nullopt};
  record->meeting->ended_at = stamp;
  record->duration_ms = duration_ms;
  record->state = sessions::SessionState::Processing;
  record->updated_at = stamp;
  if (auto saved = sessions::save_session_metadata(root, *record); !saved) return std::unexpected(saved.error());
  return record;
}

}  // namespace quorvil::recording
