// Reading the speaker assignments of "data/speaker_names.json" from a parsed tree. Every
// record is an object (keys in any order, unknown and repeated keys refused, required keys
// present) or the array of its values in the declared order. A decision and an app build are
// read whole, their "kind" anywhere in them; inside a decision an enumeration value may also
// be an object whose only key is the value and whose member is null. Every refusal ends with
// the line and column of the value at fault when the tree kept positions.
#pragma once

#include "core/error.h"
#include "core/json_tree.h"
#include "storage/speaker_assignments.h"

namespace quorvil::storage {

core::Result<SpeakerIdentity> read_speaker_identity(const core::JsonNode& node);

// An automatic decision is read unverified.
core::Result<SpeakerAssignment> read_speaker_assignment(const core::JsonNode& node);

// The whole file's record: schemaVersion, revision and the assignments (limits are the loader's).
core::Result<SpeakerNames> read_speaker_names(const core::JsonNode& node);

}  // namespace quorvil::storage
