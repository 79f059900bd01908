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
#include "core/record.h"

namespace quorvil::storage {

enum class SessionState { Idle, Recording, Paused, Processing, Ready, Executing, Completed, Error };

constexpr auto json_variants(SessionState) {
  return core::variants<SessionState>("SessionState", {{SessionState::Idle, "idle"},
                                                       {SessionState::Recording, "recording"},
                                                       {SessionState::Paused, "paused"},
                                                       {SessionState::Processing, "processing"},
                                                       {SessionState::Ready, "ready"},
                                                       {SessionState::Executing, "executing"},
                                                       {SessionState::Completed, "completed"},
                                                       {SessionState::Error, "error"}});
}

// The stored word: "idle", "recording", ...
std::string_view session_state_text(SessionState state);
// The case name shown in state errors: "Idle", "Recording", ...
std::string_view session_state_name(SessionState state);
// Exactly the stored words, case-sensitive.
std::optional<SessionState> parse_session_state(std::string_view text);

// Recording, paused, processing and executing: a meeting in the middle of an operation.
constexpr bool is_busy_session_state(SessionState state) {
  return state == SessionState::Recording || state == SessionState::Paused || state == SessionState::Processing ||
         state == SessionState::Executing;
}

struct MeetingMetadata {
  std::string source;  // "live" for a recording; anything else is not live
  std::string recorded_at;
  std::optional<std::string> started_at;
  std::optional<std::string> ended_at;

  friend bool operator==(const MeetingMetadata&, const MeetingMetadata&) = default;
  static constexpr auto fields() {
    return core::record<MeetingMetadata>(
        "MeetingMetadata", core::field("source", &MeetingMetadata::source),
        core::field("recordedAt", &MeetingMetadata::recorded_at), core::field("startedAt", &MeetingMetadata::started_at),
        core::field("endedAt", &MeetingMetadata::ended_at));
  }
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
  static constexpr auto fields() {
    return core::record<SessionMetadata>(
        "SessionMetadata", core::field("id", &SessionMetadata::id), core::field("name", &SessionMetadata::name),
        core::field("state", &SessionMetadata::state), core::field("createdAt", &SessionMetadata::created_at),
        core::field("updatedAt", &SessionMetadata::updated_at), core::field("durationMs", &SessionMetadata::duration_ms),
        core::field("meeting", &SessionMetadata::meeting).omit_when_none(),
        core::field("contextFiles", &SessionMetadata::context_files),
        core::field("sessionDir", &SessionMetadata::session_dir).omit_when_none(),
        core::field("transcriptPath", &SessionMetadata::transcript_path).omit_when_none(),
        core::field("summaryPath", &SessionMetadata::summary_path).omit_when_none(),
        core::field("todosPath", &SessionMetadata::todos_path).omit_when_none(),
        core::field("artifactsDir", &SessionMetadata::artifacts_dir).omit_when_none(),
        core::field("outputDir", &SessionMetadata::output_dir).omit_when_none(),
        core::field("backupDir", &SessionMetadata::backup_dir).omit_when_none(),
        core::field("opencodeSessionId", &SessionMetadata::opencode_session_id).omit_when_none(),
        core::field("nameIsProvisional", &SessionMetadata::name_is_provisional).omit_when_false());
  }
};

// Unknown keys are skipped; a missing required key, a wrong type or an unknown state fails.
core::Result<MeetingMetadata> meeting_metadata_from_json(const core::Json& value);
core::Result<SessionMetadata> session_metadata_from_json(const core::Json& value);

// The file's text: two-space indentation, no line break at the end. Fails when a text is not
// valid UTF-8.
core::Result<std::string> session_metadata_text(const SessionMetadata& record);
// The whole text must be one record, followed by white space at most; a key given twice fails.
core::Result<SessionMetadata> parse_session_metadata(std::string_view text);

}  // namespace quorvil::storage
