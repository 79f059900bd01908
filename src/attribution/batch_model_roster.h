// The steps of the batch speaker model before its groups: the label overrides applied to the
// roster scans, the numbered persons with their candidates, and the roster timelines of every
// pass with the context map they share.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "attribution/batch_model_records.h"
#include "attribution/group_evidence.h"
#include "attribution/roster_timeline.h"

namespace quorvil::attribution {

// A roster label as the model takes it: with best effort without the ", video is on" suffix,
// then checked as a speaker name; none when refused.
std::optional<std::string> model_roster_label(std::string_view label, bool best_effort);

// The label overrides applied to every participant of every scan.
void apply_label_overrides(ArchiveClockEvidence& evidence, const storage::Labels& labels);

struct ModelRoster {
  std::vector<ModelPerson> persons;
  std::vector<std::optional<std::size_t>> connection_of;  // per person: a candidate's connection
  std::optional<std::size_t> remote_connection;            // the two-connection case
};

// Steps 3 and 4: the roster's persons, then the candidates; none when refused.
std::optional<ModelRoster> model_roster(const ArchiveClockEvidence& evidence, const BatchModelRequest& request);

struct ModelTimelines {
  std::map<std::string, storage::CompatibilityKey> contexts;
  std::vector<GroupTimelineEvidence> main;
  std::vector<GroupTimelineEvidence> simultaneous;
  std::vector<GroupTimelineEvidence> uncorroborated;
  std::vector<GroupTimelineEvidence> duplicates;
};

// Step 5: the main pass and, with best effort, the additional ones; none when refused.
std::optional<ModelTimelines> model_timelines(const ArchiveClockEvidence& evidence, const BatchModelRequest& request);

}  // namespace quorvil::attribution
