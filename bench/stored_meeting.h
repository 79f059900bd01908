// A meeting's record as the benchmarks store it: the meeting's folder with its data folder,
// and its session.json, last updated when it was created.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "storage/session_record.h"
#include "storage/storage_root.h"

namespace quorvil::bench {

struct StoredMeeting {
  std::string id;
  std::string name;
  storage::SessionState state = storage::SessionState::Ready;
  std::string created_at;
  std::vector<std::string> files;  // its context files
  bool recorded = false;           // with the meeting block of a live recording
};

// False when the folder or the record could not be written.
inline bool store_meeting_record(const storage::StorageRoot& root, const StoredMeeting& meeting) {
  std::error_code failed;
  std::filesystem::create_directories(storage::session_dir_path(root, meeting.id) / "data", failed);
  if (failed) return false;
  storage::SessionMetadata record;
  record.id = meeting.id;
  record.name = meeting.name;
  record.state = meeting.state;
  record.created_at = meeting.created_at;
  record.updated_at = meeting.created_at;
  record.context_files = meeting.files;
  if (meeting.recorded) {
    record.meeting = storage::MeetingMetadata{"live", meeting.created_at, meeting.created_at, std::nullopt};
  }
  return static_cast<bool>(storage::save_session_metadata(root, record));
}

}  // namespace quorvil::bench
