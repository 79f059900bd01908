/*
 * Rewrites the assignment list in place, one candidate at a time, and leaves it untouched when the
 * result has no binding or may not name.
 */
#include "speaker_evidence/automatic_assignment_merge.h"

#include <algorithm>

#include "summary/speaker_labels.h"

namespace quorvil::speaker_evidence {

void merge_automatic_assignments(std::vector<storage::SpeakerAssignment>& assignments, const NamingResult& result) {
  if (!result.binding || !result.may_name_automatically) return;
  for (const auto& candidate : result.candidates) {
    const bool decided_otherwise = std::ranges::any_of(assignments, [&](const storage::SpeakerAssignment& entry) {
      return entry.identity == candidate.identity && entry.kind != storage::DecisionKind::Automatic;
    });
    if (decided_otherwise) continue;
    storage::AutomaticProvenance provenance{*result.binding, candidate, true};
    // Checked before the erase, so a candidate that fails leaves an earlier automatic entry
    // standing. Of two passing candidates with one identity, the later replaces the earlier.
    if (!summary::is_current_automatic_binding(provenance, candidate.identity, candidate.name)) continue;
    std::erase_if(assignments, [&](const storage::SpeakerAssignment& entry) { return entry.identity == candidate.identity; });
    assignments.push_back({candidate.identity, storage::DecisionKind::Automatic, candidate.name, std::move(provenance)});
  }
}

}  // namespace quorvil::speaker_evidence
