// The summary state that speaker-dependent views read together with the speaker names: the
// summary text, the meeting notes bound to it and the summary's citations, rendered with the
// current speaker names when the meeting has a summary document, and whether the transcript
// changed since the summary was made.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/speaker_names.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"
#include "summary/meeting_notes.h"
#include "summary/summary_citations.h"
#include "summary/summary_rendering.h"

namespace quorvil::summary {

struct SummaryState {
  std::optional<std::string> text;
  std::optional<std::vector<MeetingNote>> notes;
  std::vector<SummaryCitationItem> citations;
  bool evidence_changed = false;
  // The evidence digest of the lines it was read with: the caller's, else taken when the
  // meeting has a document.
  std::optional<TranscriptEvidence> lines_evidence;
  // The summary document as read, when the meeting has one: a publication under the same
  // hold of speaker_storage_lock starts from it instead of reading it again.
  std::shared_ptr<const Document> document;
};

// With a summary document: its rendering. Without: summary.md, data/notes.json and
// data/summary_citations.json (an error of the last gives no citations), and the evidence
// file's verdict. data/notes.json is always read, and an error reading it fails the load.
// `lines_evidence`: the digest of `lines` when the caller has it.
storage::StorageResult<SummaryState> load_summary_state_for_speakers(const storage::StorageRoot& root,
                                                                     std::string_view session_id,
                                                                     const storage::SpeakerNames& names,
                                                                     const std::vector<storage::TranscriptLine>& lines,
                                                                     const std::optional<TranscriptEvidence>& lines_evidence);

}  // namespace quorvil::summary
