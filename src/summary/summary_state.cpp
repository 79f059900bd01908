#include "summary/summary_state.h"

#include "storage/session_record.h"
#include "summary/summary_document_loader.h"
#include "summary/transcript_evidence.h"
#include "vocabulary/correction_notes.h"

namespace quorvil::summary {

sessions::StorageResult<std::optional<MaterializedSummary>> load_summary_state_for_speakers(
    const sessions::StorageRoot& root, std::string_view session_id, const speakers::SpeakerNames& names,
    const std::vector<sessions::TranscriptLine>& lines) {
  auto document = load_summary_document(root, session_id);
  if (!document) return std::unexpected(document.error());
  if (!*document) return std::optional<MaterializedSummary>{};
  auto correction_notes = vocabulary::load_session_correction_notes(root, session_id);
  if (!correction_notes) return std::unexpected(correction_notes.error());
  return std::optional<MaterializedSummary>(materialize_summary_document(**document, names, lines, *correction_notes));
}

sessions::StorageResult<SummaryState> load_speaker_summary_state(const sessions::StorageRoot& root,
                                                                 std::string_view session_id,
                                                                 const speakers::SpeakerNames& names,
                                                                 const std::vector<sessions::TranscriptLine>& lines) {
  auto file_notes = load_meeting_notes(root, session_id);
  if (!file_notes) return std::unexpected(file_notes.error());
  auto materialized = load_summary_state_for_speakers(root, session_id, names, lines);
  if (!materialized) return std::unexpected(materialized.error());

  SummaryState state;
  if (*materialized) {
    state.text = std::move((*materialized)->summary);
    state.notes = std::move((*materialized)->notes);
    state.citations = std::move((*materialized)->citations);
    state.evidence_changed = (*materialized)->evidence_changed;
    return state;
  }
  auto text = sessions::read_session_summary(root, session_id);
  if (!text) return std::unexpected(text.error());
  state.text = std::move(*text);
  state.notes = std::move(*file_notes);
  if (auto citations = load_summary_citations(root, session_id)) state.citations = std::move(*citations);
  auto changed = summary_transcript_evidence_changed(root, session_id, state.text, lines);
  if (!changed) return std::unexpected(changed.error());
  state.evidence_changed = *changed;
  return state;
}

}  // namespace quorvil::summary
