/*
 * Gathers a meeting's speaker state into one answer record and writes that record as JSON text.
 * The loader checks the session id, reads the session's metadata and then its speaker state, and
 * passes that state to the builder, so revision, transcript, notes and citations come from a
 * single load. The writer joins the pieces by hand, which fixes the key order.
 */
#include "speakers/speaker_names_view.h"

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "storage/session_record.h"

namespace quorvil::speakers {
namespace {

// Text that did not come through a JSON reader may hold bytes that are not UTF-8; they are
// written as U+FFFD instead of failing the answer.
std::string compact(const core::Json& value) { return core::to_lenient_json(value); }

// A refusal by the first serializer is not reported: the same lines are then written through the
// lenient path, so the answer still carries a transcript.
std::string transcript_text(const std::vector<storage::TranscriptLine>& lines) {
  if (auto text = storage::serialize_transcript_line(lines)) return std::move(*text);
  return compact(storage::transcript_lines_to_json(lines));
}

}  // namespace

SpeakerNamesView build_speaker_names_view(std::string_view session_id, const speaker_evidence::SpeakerState& state) {
  SpeakerNamesView view;
  view.session_id = std::string(session_id);
  view.revision = state.names.revision;
  view.transcript = state.lines;
  view.summary_stale = state.summary_evidence_changed;
  view.notes = state.notes;
  view.citations = state.citations;
  return view;
}

storage::StorageResult<SpeakerNamesView> load_speaker_names_view(const storage::StorageRoot& root,
                                                                 std::string_view session_id) {
  if (!storage::is_plain_path_component(session_id)) {
    return std::unexpected(storage::SessionStorageError::invalid_path("Invalid session ID"));
  }
  // Only the error matters here, the record itself is not used: a failed read ends the call before
  // the speaker state is loaded.
  if (auto record = storage::load_session_metadata(root, session_id); !record) return std::unexpected(record.error());
  auto state = speaker_evidence::load_speaker_state(root, session_id);
  if (!state) return std::unexpected(state.error());
  SpeakerNamesView view = build_speaker_names_view(session_id, *state);
  return view;
}

std::string write_speaker_names_view(const SpeakerNamesView& view) {
  std::string out = "{\"sessionId\":";
  out += compact(core::Json(view.session_id));
  out += ",\"revision\":" + std::to_string(view.revision);
  out += ",\"transcript\":";
  out += transcript_text(view.transcript);
  out += view.summary_stale ? ",\"summaryStale\":true" : ",\"summaryStale\":false";
  out += ",\"notes\":";
  // Tests whether the list is present, not whether it has entries, so an empty list still goes
  // through the converter.
  out += view.notes ? compact(summary::meeting_notes_to_json(*view.notes)) : "null";
  out += ",\"summaryPreview\":";
  out += view.summary_preview ? compact(summary_preview_to_json(*view.summary_preview)) : "null";
  out += ",\"citations\":";
  out += compact(summary::summary_citations_to_json(view.citations));
  out += '}';
  return out;
}

}  // namespace quorvil::speakers
