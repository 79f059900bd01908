// The meeting record kept as a meeting folder's "session.json": its fields, its states and its
// JSON form (keys in a fixed order, two-space indentation, null only where the record says).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace quorvil::storage {

enum class SessionState { Idle, Recording, Paused, Processing, Ready, Executing, Completed, Error };

// The stored word: "idle", "recording", ...
std::string_view session_state_text(SessionState state);
// The case name shown in state errors: "Idle", "Recording", ...
std::string_view session_state_name(SessionState state);
// Exactly the stored words, case-sensitive.
std::optional<SessionState> parse_session_state(std::string_view text);

struct MeetingMetadata {
  std::string source;  // "live" for a recording; anything else is not live
  std::string recorded_at;
  std::optional<std::string> started_at;
  std::optional<std::string> ended_at;

  friend bool operator==(const MeetingMetadata&, const MeetingMetadata&) = default;
};

struct SessionMetadata {
  std::string id;
  std::string name;
  SessionState state = SessionState::Idle;
  std::string created_at;
  std::string updated_at;
  std::optional<std::uint64_t> duration_ms;
  std::optional<MeetingMetadata> meeting;
  std::vector<std::string> context_files;
  // Informational copies, recomputed on every save from where the record is saved.
  std::optional<std::string> session_dir;
  std::optional<std::string> transcript_path;
  std::optional<std::string> summary_path;
  std::optional<std::string> todos_path;
  std::optional<std::string> artifacts_dir;
  std::optional<std::string> output_dir;
  std::optional<std::string> backup_dir;
  std::optional<std::string> opencode_session_id;
  bool name_is_provisional = false;

  friend bool operator==(const SessionMetadata&, const SessionMetadata&) = default;
};

core::Json meeting_metadata_to_json(const MeetingMetadata& meeting);
core::Json session_metadata_to_json(const SessionMetadata& record);
// Unknown keys are skipped; a missing required key, a wrong type or an unknown state fails.
core::Result<MeetingMetadata> meeting_metadata_from_json(const core::Json& value);
core::Result<SessionMetadata> session_metadata_from_json(const core::Json& value);

// The file's text: two-space indentation, no line break at the end. Fails when a text is not
// valid UTF-8.
core::Result<std::string> session_metadata_text(const SessionMetadata& record);
// The whole text must be one record, followed by white space at most; a key given twice fails.
core::Result<SessionMetadata> parse_session_metadata(std::string_view text);

}  // namespace quorvil::storage
