// Storing a meeting's summary citations only under a verified speaker state that did not move
// while it was verified: the items replace data/summary_citations.json (and the citations of
// the summary document) as a whole.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "speaker_evidence/speaker_state.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "summary/summary_citations.h"

namespace quorvil::workstream {

// Errors: InvalidPath "Invalid session ID", NotSignedIn after an account switch, InvalidPath
// with the replay's message or "Speaker state changed while evidence was checked. Try
// again.", and those of the rewrite.
storage::StorageStatus persist_summary_citations(const storage::StorageRoot& root, std::string_view session_id,
                                                  const std::vector<summary::SummaryCitationItem>& items);

// Whether the meeting is still as the caller saw it, judged on the accepted speaker state and
// the pinned root while speaker_storage_lock is held.
using CitationsUnchanged =
    std::function<storage::StorageResult<bool>(const speaker_evidence::SpeakerState&, const storage::StorageRoot&)>;

// The same, written only when `unchanged` answers true within the same hold of the lock, so
// that nothing slips between the check and the write. Answers whether it wrote.
storage::StorageResult<bool> persist_summary_citations_if(const storage::StorageRoot& root,
                                                           std::string_view session_id,
                                                           const std::vector<summary::SummaryCitationItem>& items,
                                                           const CitationsUnchanged& unchanged);

}  // namespace quorvil::workstream
