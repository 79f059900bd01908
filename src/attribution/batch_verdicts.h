// The verdicts of the batch-timeline entry, group by group, once its timeline, group evidence
// and source stage are in hand.
#pragma once

#include <vector>

#include "attribution/group_evidence.h"
#include "attribution/roster_timeline.h"
#include "attribution/source_inference.h"
#include "attribution/speaker_attribution.h"
#include "summary/attribution_policies.h"

namespace quorvil::attribution {

struct BatchSources {
  SourceInference inferred;  // local proofs and loopback time only for the newest version
  std::vector<storage::AutomaticAssignment> rescue;  // the older versions' source-inference names
};

struct BatchRun {
  const ArchiveClockEvidence& evidence;
  const summary::PolicyRecord& policy;
  int version;
  const RosterTimeline& timeline;
  const BatchSources& sources;
};

// One verdict per group of `scores`, in their order, after duplicate names and connection
// voices are settled.
std::vector<GroupVerdict> decide_batch_groups(const BatchRun& run, const std::vector<GroupTimelineEvidence>& scores);

}  // namespace quorvil::attribution
