// Reading the observation records back, strictly: a record is an object with only its own
// keys (each once; optional ones may be missing or null) or an array of its values in table
// order; a tagged record carries its tag ("kind", "status") once, anywhere, as the variant's
// name or position; an enumeration value is its word, or an object with that word as its
// one key and null or {} as its value. Nothing partly read is kept.
#pragma once

#include "core/error.h"
#include "core/json_tree.h"
#include "observation/observation_records.h"

namespace quorvil::observation {

core::Result<ObservationRecord> read_observation_record(const core::JsonNode& node);
// Null gives none; otherwise a record whose kind is given by its name only.
core::Result<std::optional<ObservationRecord>> read_optional_observation_record(const core::JsonNode& node);
core::Result<TeamsScan> read_teams_scan(const core::JsonNode& node);
core::Result<std::vector<Participant>> read_participants(const core::JsonNode& node);
core::Result<AppBuild> read_app_build(const core::JsonNode& node);
core::Result<GapReason> read_gap_reason(const core::JsonNode& node);
core::Result<ScanUnavailableReason> read_scan_unavailable_reason(const core::JsonNode& node);
core::Result<ParticipantActivity> read_participant_activity(const core::JsonNode& node);

}  // namespace quorvil::observation
