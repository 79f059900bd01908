// The request to score the meeting's vocabulary that the final meeting request carries when
// the account's memory may learn from the meeting, and what the answer is read against.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meeting_vocabulary/scoring_context.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/storage_root.h"

namespace quorvil::memory {
struct MemoryJobContext;
}

namespace quorvil::workstream {

// Only while the account's memory is on and usable and is the job context's, and the meeting
// has no selection for its present transcript and notes: the scoring context of the speaker
// state the request is built from (its transcript with display names), with the meeting's
// verified speakers and the remembered spellings the prompt shows (`shown`). A read failure
// gives none.
std::optional<meeting_vocabulary::VocabularyScoringContext> collect_vocabulary_scoring_candidates(
    const storage::StorageRoot& root, std::string_view session_id, const speaker_evidence::SpeakerState& state,
    const memory::MemoryJobContext* memory, const std::vector<std::string>& shown);

// An empty line and the scoring instructions appended; nothing when they cannot be loaded
// (reported on standard error).
void append_vocabulary_scoring_request(std::string& prompt);

}  // namespace quorvil::workstream
