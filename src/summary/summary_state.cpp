/*
 * Gathers a meeting's summary text, notes, citations and change verdict from one of two sources. A
 * summary document, when present, is rendered with the caller's names and lines; otherwise the
 * separately stored summary, notes and citations are taken as they are.
 */
#include "summary/summary_state.h"

#include "storage/session_record.h"
#include "summary/summary_document_loader.h"
#include "summary/transcript_evidence.h"
#include "vocabulary/correction_notes.h"

namespace quorvil::summary {

storage::StorageResult<SummaryState> load_summary_state_for_speakers(const storage::StorageRoot& root,
                                                                     std::string_view session_id,
                                                                     const storage::SpeakerNames& names,
                                                                     const std::vector<storage::TranscriptLine>& lines,
                                                                     const std::optional<TranscriptEvidence>& lines_evidence) {
  auto file_notes = load_meeting_notes(root, session_id);
  if (!file_notes) return std::unexpected(file_notes.error());
  auto document = load_summary_document(root, session_id);
  if (!document) return std::unexpected(document.error());

  SummaryState state;
  state.lines_evidence = lines_evidence;
  if (*document) {
    // The digest is taken at most once and kept in the state, so the caller can pass it on.
    if (!state.lines_evidence) state.lines_evidence = transcript_evidence_digest(lines);
    // The document rendered with these names and lines and the meeting's correction notes.
    auto correction_notes = vocabulary::load_session_correction_notes(root, session_id);
    if (!correction_notes) return std::unexpected(correction_notes.error());
    auto materialized = materialize_summary_document(**document, names, lines, *state.lines_evidence, *correction_notes);
    state.text = std::move(materialized.summary);
    state.notes = std::move(materialized.notes);
    state.citations = std::move(materialized.citations);
    state.evidence_changed = materialized.evidence_changed;
    // The document is moved only after rendering has read it; moving it earlier would leave
    // nothing to render.
    state.document = std::make_shared<const Document>(std::move(**document));
    return state;
  }
  auto text = storage::read_session_summary(root, session_id);
  if (!text) return std::unexpected(text.error());
  state.text = std::move(*text);
  // The notes read at the start are used only here; with a document they give way to its own.
  state.notes = std::move(*file_notes);
  if (auto citations = load_summary_citations(root, session_id)) state.citations = std::move(*citations);
  // Needs `state.text` to be set already, since a blank or absent summary counts as unchanged. A
  // digest taken inside this call is not kept in the state.
  auto changed = summary_transcript_evidence_changed(root, session_id, state.text, lines, state.lines_evidence);
  if (!changed) return std::unexpected(changed.error());
  state.evidence_changed = *changed;
  return state;
}

}  // namespace quorvil::summary
