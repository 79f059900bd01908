// Reading the provenance of an automatic speaker name as "data/speaker_names.json" stores it:
// the evidence binding and the attribution engine's assignment, every member required (but
// "visionJournalSha256") and no other member allowed.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "storage/speaker_assignments.h"

namespace quorvil::storage {

core::Result<AutomaticProvenance> read_automatic_provenance(const core::Json& value);

// The values of a record given as an object with `keys` (all but the optional ones at the
// end required) or as an array of all of them in order; unknown keys are refused. Null for an
// absent optional key.
core::Result<std::vector<const core::Json*>> record_values(const core::Json& value, std::string_view name,
                                                           std::span<const std::string_view> keys,
                                                           std::size_t required);

core::Result<SpeakerIdentity> read_speaker_identity(const core::Json& value);

}  // namespace quorvil::storage
