// Merging the automatic names of a naming result into a meeting's speaker assignments: a
// name the user gave (or a speaker declared unknown) always wins; an automatic candidate is
// taken only with its evidence binding and only while it passes the automatic name check.
#pragma once

#include <optional>
#include <vector>

#include "storage/speaker_assignments.h"

namespace quorvil::speaker_evidence {

struct NamingResult {
  std::vector<storage::AutomaticAssignment> candidates;
  std::optional<storage::EvidenceBinding> binding;
  bool may_name_automatically = false;  // clear for results of the source inference
};

// Each accepted candidate replaces every entry of its identity and is appended, verified.
void merge_automatic_assignments(std::vector<storage::SpeakerAssignment>& assignments, const NamingResult& result);

}  // namespace quorvil::speaker_evidence
