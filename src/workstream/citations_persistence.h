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
sessions::StorageStatus persist_summary_citations(const sessions::StorageRoot& root, std::string_view session_id,
                                                  const std::vector<summary::SummaryCitationItem>& items);

// Whether the meeting is still as the caller saw it, judged on the accepted speaker state and
// the pinned root while speaker_storage_lock is held.
using CitationsUnchanged =
    std::function<sessions::StorageResult<bool>(const sessions::SpeakerState&, const sessions::StorageRoot&)>;

// The same, written only when `unchanged` answers true within the same hold of the lock, so
// that nothing slips between the check and the write. Answers whether it wrote.
sessions::StorageResult<bool> persist_summary_citations_if(const sessions::StorageRoot& root,
                                                           std::string_view session_id,
                                                           const std::vector<summary::SummaryCitationItem>& items,
                                                           const CitationsUnchanged& unchanged);

}  // namespace quorvil::workstream
