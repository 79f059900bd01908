// The one record every speaker-name command answers with: the transcript with display names,
// the summary notes and citations, the summary's staleness, the provisional summary, and the
// speaker-names revision all of it was derived from (sent back with the next edit).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "speaker_evidence/speaker_state.h"
#include "speakers/summary_preview.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"
#include "summary/meeting_notes.h"
#include "summary/summary_citations.h"

namespace quorvil::speakers {

struct SpeakerNamesView {
  std::string session_id;
  std::uint64_t revision = 0;
  std::vector<storage::TranscriptLine> transcript;
  bool summary_stale = false;
  std::optional<std::vector<summary::MeetingNote>> notes;
  std::optional<SummaryPreview> summary_preview;  // filled by the command that answers, where it applies
  std::vector<summary::SummaryCitationItem> citations;
};

// The state's fields one for one; no preview.
SpeakerNamesView build_speaker_names_view(std::string_view session_id, const speaker_evidence::SpeakerState& state);

// InvalidPath "Invalid session ID" before any file is touched, then session.json's read error,
// then load_speaker_state's. Blocking.
storage::StorageResult<SpeakerNamesView> load_speaker_names_view(const storage::StorageRoot& root,
                                                                 std::string_view session_id);

// Compact: "sessionId", "revision", "transcript", "summaryStale", "notes", "summaryPreview",
// "citations" in this order, an absent notes list or preview written as null.
std::string write_speaker_names_view(const SpeakerNamesView& view);

}  // namespace quorvil::speakers
