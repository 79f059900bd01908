// Installing a re-corrected summary: the model's new summary Markdown (in tagged source form)
// and citation items replace the meeting's summary only when nothing changed while they were
// made: the summary text and the stored document are still the ones the re-correction
// started from and no note was edited by the user. Giving up writes nothing.
//
// Runs while the caller holds speaker_storage_lock (inside with_consistent_speaker_state); the
// summary state passed in is the one read under it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/speaker_names.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"
#include "summary/meeting_notes.h"
#include "summary/markdown_pieces.h"
#include "summary/summary_document.h"
#include "summary/summary_rendering.h"

namespace quorvil::summary {

struct RecorrectedSummaryRequest {
  std::string_view expected_summary;            // the summary text when the re-correction began
  std::optional<std::string_view> expected_source;  // the document's tagged source then; none without one
  std::string_view meeting_id;
  std::string_view summary_markdown;  // the re-corrected summary in tagged source form
  const std::vector<SummaryCitationItem>& citations;
  std::optional<std::string_view> current_meeting;  // the meeting the session manager has open
  std::string& current_summary;                    // its in-memory summary and notes
  std::vector<MeetingNote>& current_notes;
};

// What the caller loaded under the lock: for a meeting with a document, its rendered summary
// text and notes.
struct LoadedSummaryState {
  const storage::SpeakerNames& names;
  const std::vector<storage::TranscriptLine>& lines;
  const std::optional<TranscriptEvidence>& lines_evidence;  // the digest of `lines`, when one was taken
  const std::optional<std::string>& summary_text;
  const std::optional<std::vector<MeetingNote>>& notes;
  const Document* document = nullptr;  // the summary document read with them; read here when none
};

// The summary text now published; none when it gave up (nothing written) or when no summary
// text exists afterwards. A tag that does not parse is InvalidPath with the parser's message;
// other errors are passed on, and files written before them stay written.
storage::StorageResult<std::optional<std::string>> apply_recorrected_summary(const RecorrectedSummaryRequest& request,
                                                                              const storage::StorageRoot& root,
                                                                              const LoadedSummaryState& state);

// One bound citation per item, bound to `note_id`: the pieces of an existing citation with an
// equal item, else the item's bullet text parsed with `speakers`.
storage::StorageResult<std::vector<BoundCitation>> rebuild_bound_citations(
    const std::vector<SummaryCitationItem>& items, const std::vector<BoundCitation>& document_citations,
    const TranscriptSpeakers& speakers, const std::optional<std::string>& note_id);

}  // namespace quorvil::summary
