#include "sessions/session_updates.h"

#include "core/utc_stamp.h"
#include "storage/session_record.h"

namespace quorvil::sessions {

storage::StorageResult<storage::SessionMetadata> update_session_state(const storage::StorageRoot& root, std::string_view session_id,
                                                    storage::SessionState state) {
  auto record = load_session_metadata(root, session_id);
  if (!record) return std::unexpected(record.error());
  record->state = state;
  record->updated_at = core::format_utc_stamp(core::now_utc());
  if (auto saved = save_session_metadata(root, *record); !saved) return std::unexpected(saved.error());
  return record;
}

storage::StorageResult<storage::SessionMetadata> rename_session_metadata(const storage::StorageRoot& root, std::string_view session_id,
                                                       std::string_view name, bool name_is_provisional) {
  auto record = load_session_metadata(root, session_id);
  if (!record) return std::unexpected(record.error());
  record->name = std::string(name);
  record->name_is_provisional = name_is_provisional;
  record->updated_at = core::format_utc_stamp(core::now_utc());
  if (auto saved = save_session_metadata(root, *record); !saved) return std::unexpected(saved.error());
  return record;
}

}  // namespace quorvil::sessions
