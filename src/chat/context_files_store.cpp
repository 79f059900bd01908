#include "chat/context_files_store.h"

#include "storage/session_record.h"

namespace quorvil::chat {

sessions::StorageStatus update_session_context_files(const sessions::StorageRoot& root, std::string_view session_id,
                                                     const std::vector<std::string>& paths) {
  auto record = sessions::load_session_metadata(root, session_id);
  if (!record) return std::unexpected(record.error());
  record->context_files = paths;
  return sessions::save_session_metadata(root, *record);
}

}  // namespace quorvil::chat
