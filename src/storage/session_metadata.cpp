/*
 * Converts a session record between its JSON text and `SessionMetadata`. Reading goes from strict
 * parsing through the field readers, which check each type by hand and report a message instead of
 * throwing; writing relies on the field list declared with the struct. The state tables at the top
 * serve the lookups in both directions.
 */
#include "storage/session_metadata.h"

#include <array>
#include <nlohmann/json.hpp>

#include "core/json_strict.h"
#include "core/json_write.h"

namespace quorvil::storage {
namespace {

using core::Json;

constexpr auto kStateTexts = core::variant_names<SessionState>();
// Indexed by the enumerator's value, so the order must be that of `SessionState`: Processing is 3
// and picks the fourth entry. A new state needs its name at the same position.
constexpr std::array<std::string_view, 8> kStateNames = {"Idle",  "Recording", "Paused",    "Processing",
                                                         "Ready", "Executing", "Completed", "Error"};

// Field readers: each answers an error naming the key.
core::Result<std::string> required_string(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return core::fail(std::string("missing field `") + key + "`");
  // A null lands here too: for a required key it is a wrong type, not a missing field.
  if (!it->is_string()) return core::fail(std::string("invalid type for `") + key + "`: expected a string");
  return it->get<std::string>();
}

core::Result<std::optional<std::string>> optional_string(const Json& object, const char* key) {
  auto it = object.find(key);
  // A missing key and an explicit null both read as no value; only a value of another type is an
  // error.
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return core::fail(std::string("invalid type for `") + key + "`: expected a string or null");
  return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

std::string_view session_state_text(SessionState state) { return kStateTexts[static_cast<std::size_t>(state)]; }

std::string_view session_state_name(SessionState state) { return kStateNames[static_cast<std::size_t>(state)]; }

std::optional<SessionState> parse_session_state(std::string_view text) {
  for (std::size_t i = 0; i < kStateTexts.size(); ++i) {
    // The position found is cast back to the enum, the reverse of the lookup in
    // `session_state_text`. "paused" is found at 2 and gives Paused, while "Paused" matches
    // nothing.
    if (kStateTexts[i] == text) return static_cast<SessionState>(i);
  }
  return std::nullopt;
}

core::Result<MeetingMetadata> meeting_metadata_from_json(const Json& value) {
  if (!value.is_object()) return core::fail("invalid type for `meeting`: expected an object");
  MeetingMetadata meeting;
  meeting.source = QV_TRY(required_string(value, "source"));
  meeting.recorded_at = QV_TRY(required_string(value, "recordedAt"));
  meeting.started_at = QV_TRY(optional_string(value, "startedAt"));
  meeting.ended_at = QV_TRY(optional_string(value, "endedAt"));
  return meeting;
}

core::Result<SessionMetadata> session_metadata_from_json(const Json& value) {
  if (!value.is_object()) return core::fail("invalid type: expected a session record object");
  SessionMetadata record;
  record.id = QV_TRY(required_string(value, "id"));
  record.name = QV_TRY(required_string(value, "name"));
  std::string state = QV_TRY(required_string(value, "state"));
  auto parsed_state = parse_session_state(state);
  if (!parsed_state) return core::fail("unknown variant `" + state + "` for `state`");
  record.state = *parsed_state;
  record.created_at = QV_TRY(required_string(value, "createdAt"));
  record.updated_at = QV_TRY(required_string(value, "updatedAt"));

  if (auto it = value.find("durationMs"); it != value.end() && !it->is_null()) {
    // The parser stores non-negative whole numbers as unsigned, but a value built in code may be
    // signed, so that form is accepted when it is not below zero. 0 and 5000 pass; -1 and 12.5
    // fail, as does 12.0, which is held as a float.
    if (!it->is_number_unsigned() && !(it->is_number_integer() && it->get<std::int64_t>() >= 0)) {
      return core::fail("invalid type for `durationMs`: expected an unsigned integer or null");
    }
    record.duration_ms = it->get<std::uint64_t>();
  }
  // The object as a whole may be absent or null, but once present it must carry its own required
  // fields, or the entire record fails.
  if (auto it = value.find("meeting"); it != value.end() && !it->is_null()) {
    record.meeting = QV_TRY(meeting_metadata_from_json(*it));
  }

  // Required even when there are no files: an empty array passes, while a missing key or a null
  // fails. The writer puts the key in every record, so its own output meets this.
  auto files = value.find("contextFiles");
  if (files == value.end()) return core::fail("missing field `contextFiles`");
  if (!files->is_array()) return core::fail("invalid type for `contextFiles`: expected an array");
  for (const auto& file : *files) {
    if (!file.is_string()) return core::fail("invalid type in `contextFiles`: expected a string");
    record.context_files.push_back(file.get<std::string>());
  }

  // These paths are taken as plain text, with no check that they exist or belong to this folder.
  // `save_session_metadata` replaces all of them, but keeps `opencode_session_id` as it was read.
  record.session_dir = QV_TRY(optional_string(value, "sessionDir"));
  record.transcript_path = QV_TRY(optional_string(value, "transcriptPath"));
  record.summary_path = QV_TRY(optional_string(value, "summaryPath"));
  record.todos_path = QV_TRY(optional_string(value, "todosPath"));
  record.artifacts_dir = QV_TRY(optional_string(value, "artifactsDir"));
  record.output_dir = QV_TRY(optional_string(value, "outputDir"));
  record.backup_dir = QV_TRY(optional_string(value, "backupDir"));
  record.opencode_session_id = QV_TRY(optional_string(value, "opencodeSessionId"));

  // The writer leaves the key out when it is false, so a missing key keeps the default of false.
  // Unlike the optional strings, a null is refused here.
  if (auto it = value.find("nameIsProvisional"); it != value.end()) {
    if (!it->is_boolean()) return core::fail("invalid type for `nameIsProvisional`: expected a boolean");
    record.name_is_provisional = it->get<bool>();
  }
  return record;
}

core::Result<std::string> session_metadata_text(const SessionMetadata& record) {
  try {
    return core::to_json_value(record).dump(2);
  } catch (const Json::exception& e) {
    // `dump` throws on text that is not valid UTF-8; the catch turns that into an ordinary failed
    // result, so callers need no handler.
    return core::fail(e.what());
  }
}

core::Result<SessionMetadata> parse_session_metadata(std::string_view text) {
  Json value = QV_TRY(core::parse_json_unique_keys(text));
  return session_metadata_from_json(value);
}

}  // namespace quorvil::storage
