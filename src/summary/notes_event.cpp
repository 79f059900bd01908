/*
 * Builds the payload of the notes event from the given notes or their fallback, turns it into JSON
 * and emits it through the app's shell.
 */
#include "summary/notes_event.h"

#include <nlohmann/json.hpp>

namespace quorvil::summary {

NotesProducedPayload build_notes_produced_payload(std::optional<std::vector<MeetingNote>> notes,
                                                  std::vector<SummaryCitationItem> citations, std::string session_id,
                                                  std::vector<MeetingNote> fallback) {
  // The test is on the optional and not on the list's size, and whichever list is chosen is moved
  // into the payload.
  return NotesProducedPayload{std::move(session_id), notes ? std::move(*notes) : std::move(fallback),
                              std::move(citations)};
}

core::Json notes_produced_payload_to_json(const NotesProducedPayload& payload) {
  core::Json out = core::Json::object();
  out["sessionId"] = payload.session_id;
  out["notes"] = meeting_notes_to_json(payload.notes);
  if (!payload.citations.empty()) out["citations"] = summary_citations_to_json(payload.citations);
  return out;
}

core::Status emit_notes_produced(const host::AppHandle& app, const NotesProducedPayload& payload) {
  // Checked first, so a missing shell comes back as a failure before any JSON is built.
  if (!app.shell) return core::fail("no shell to emit to");
  return app.shell->emit_all(kNotesProducedEvent, notes_produced_payload_to_json(payload));
}

}  // namespace quorvil::summary
