// The meeting as the front end and the commands see it, built from its record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "storage/session_metadata.h"

namespace quorvil::sessions {

struct Session {
  std::string id;
  std::string name;
  std::string created_at;
  std::string updated_at;
  storage::SessionState state = storage::SessionState::Idle;
  std::optional<std::uint64_t> duration_ms;
  std::vector<std::string> context_files;
  std::optional<std::string> opencode_session_id;
  // The recording's start, for a meeting recorded live.
  std::optional<std::string> recording_started_at;

  friend bool operator==(const Session&, const Session&) = default;
};

Session session_from_metadata(const storage::SessionMetadata& record);

// {id, name, state, createdAt, updatedAt, recordingStartedAt?, opencodeSessionId?}: the
// optional keys only when set; the duration and the context files are not written.
core::Json session_to_json(const Session& session);

}  // namespace quorvil::sessions
