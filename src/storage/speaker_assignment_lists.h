// Comparing a meeting's speaker assignment lists (a commit that changes none of them changes
// no names) and the compact text of a capture's compatibility key.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "storage/speaker_assignments.h"

namespace quorvil::storage {

// Equal length and, entry by entry, equal identities and decision kinds, equal names for
// manual and automatic decisions, and for automatic ones also equal verified flags, bindings
// and assignments.
bool same_speaker_assignments(const std::vector<SpeakerAssignment>& a, const std::vector<SpeakerAssignment>& b);

// Appends the key's compact JSON (no white space); fails on a text that is not UTF-8.
core::Status write_compatibility_key(const CompatibilityKey& key, std::string& out);

}  // namespace quorvil::storage
