// The summary state that speaker-dependent views read together with the speaker names: the
// summary text, the meeting notes bound to it and the summary's citations.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "summary/meeting_notes.h"
#include "summary/summary_citations.h"

namespace quorvil::summary {

struct SummaryState {
  std::optional<std::string> text;
  std::optional<std::vector<MeetingNote>> notes;
  std::vector<SummaryCitationItem> citations;
  bool evidence_changed = false;
};

// The published files: summary.md, data/notes.json (an error fails the load) and
// data/summary_citations.json (an error gives no citations). The structured summary
// document, once it is read here, will supply its own text, notes and citations rendered with
// the current speaker names; until then the files its publication writes beside it serve.
sessions::StorageResult<SummaryState> load_summary_state_for_speakers(const sessions::StorageRoot& root,
                                                                      std::string_view session_id);

}  // namespace quorvil::summary
