/*
 * Flattens an opened meeting into one JSON object, mixing the session record's own fields with the
 * lists loaded beside it, each list converted by the module that owns its type.
 */
#include "sessions/loaded_session.h"

#include <nlohmann/json.hpp>

#include "core/json_write.h"

namespace quorvil::sessions {

core::Json loaded_session_to_json(const LoadedSession& loaded) {
  const Session& session = loaded.session;
  core::Json out = core::Json::object();
  // An optional that holds nothing leaves its key out altogether instead of writing null, here and
  // for the other tested fields below, so a reader must check whether the key is present.
  if (loaded.summary_preview) out["summaryPreview"] = speakers::summary_preview_to_json(*loaded.summary_preview);
  out["id"] = session.id;
  out["name"] = session.name;
  out["state"] = std::string(session_state_text(session.state));
  out["createdAt"] = session.created_at;
  out["updatedAt"] = session.updated_at;
  if (session.recording_started_at) out["recordingStartedAt"] = *session.recording_started_at;
  if (session.opencode_session_id) out["opencodeSessionId"] = *session.opencode_session_id;
  out["transcript"] = transcript_lines_to_json(loaded.transcript);
  out["todos"] = todos::todo_items_to_json(loaded.todos);
  // This key is set even when chat_error holds a value; the error then travels beside the list
  // rather than in its place.
  out["chatMessages"] = chat::chat_messages_to_json(loaded.chat_messages);
  if (loaded.chat_error) out["chatError"] = *loaded.chat_error;
  out["editedFiles"] = edited_files_to_json(loaded.edited_files);
  out["notes"] = summary::meeting_notes_to_json(loaded.notes);
  out["correctionNotes"] = vocabulary::correction_notes_to_json(loaded.correction_notes);
  out["summaryCitations"] = summary::summary_citations_to_json(loaded.summary_citations);
  out["contextFiles"] = core::to_json_value(session.context_files);
  out["contextCorrectionApplied"] = loaded.context_correction_applied;
  return out;
}

}  // namespace quorvil::sessions
