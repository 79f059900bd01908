/*
 * Copies a stored meeting record into the value shown to the front end and turns that value into
 * JSON, with no file access in either step.
 */
#include "sessions/session.h"

#include <nlohmann/json.hpp>

namespace quorvil::sessions {

Session session_from_metadata(const storage::SessionMetadata& record) {
  Session session;
  session.id = record.id;
  session.name = record.name;
  session.created_at = record.created_at;
  session.updated_at = record.updated_at;
  session.state = record.state;
  session.duration_ms = record.duration_ms;
  session.context_files = record.context_files;
  session.opencode_session_id = record.opencode_session_id;
  // A recording start is set just for a record whose meeting source is "live". For another source,
  // or a record without `meeting`, the field stays empty and session_to_json leaves the key out.
  if (record.meeting && record.meeting->source == "live") session.recording_started_at = record.meeting->started_at;
  return session;
}

core::Json session_to_json(const Session& session) {
  core::Json object = core::Json::object();
  object["id"] = session.id;
  object["name"] = session.name;
  object["state"] = std::string(session_state_text(session.state));
  object["createdAt"] = session.created_at;
  object["updatedAt"] = session.updated_at;
  if (session.recording_started_at) object["recordingStartedAt"] = *session.recording_started_at;
  if (session.opencode_session_id) object["opencodeSessionId"] = *session.opencode_session_id;
  return object;
}

}  // namespace quorvil::sessions
