// What the attribution engine decides for one batch attempt: per speaker group an automatic
// assignment or the reason it stays unresolved, or one reason for abstaining from the whole
// attempt; with the binding and counts of the evidence it was computed from. The two entries
// are pure: one evidence gives equal records in any process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "attribution/archive_clock_evidence.h"
#include "attribution/fallback_reason.h"
#include "attribution/group_evidence.h"
#include "storage/speaker_assignments.h"

namespace quorvil::attribution {

struct GroupVerdict {
  storage::SpeakerIdentity identity;
  std::optional<storage::AutomaticAssignment> assignment;  // resolved
  FallbackReason reason = FallbackReason::NoQualifiedPolicy;  // unresolved
  bool resolved() const { return assignment.has_value(); }
  bool operator==(const GroupVerdict&) const = default;
};

enum class AttributionOutcome : std::uint8_t { Abstain, Qualified, Inferred };

struct SpeakerAttribution {
  AttributionOutcome outcome = AttributionOutcome::Abstain;
  std::vector<FallbackReason> reasons;                    // Abstain
  std::vector<storage::AutomaticAssignment> assignments;  // Inferred
  std::vector<GroupVerdict> groups;
  std::optional<storage::EvidenceBinding> binding;
  EvidenceCounts counts;
  std::optional<std::vector<GroupTimelineEvidence>> batch_scores;
  std::uint64_t omitted_groups = 0;
  std::uint32_t schema_version = 1;
  bool operator==(const SpeakerAttribution&) const = default;
};

// Every identity of the words unresolved with the one reason.
SpeakerAttribution abstaining_attribution(const ArchiveClockEvidence& evidence, FallbackReason reason);

// The source-inference policies "teams-source-inference-v1" to "-v3" as versions 0 to 2.
SpeakerAttribution infer_source_speaker_identities(ArchiveClockEvidence evidence, int version);

// The batch-timeline policies "teams-batch-timeline-v1" to "-v3" as versions 0 to 2.
SpeakerAttribution infer_batch_speaker_identities(ArchiveClockEvidence evidence, int version);

// The record as indented JSON with camelCase keys (the absent source diagnostics left out).
std::string speaker_attribution_json(const SpeakerAttribution& attribution);

// The voice index in bijective base 26: 0 "A", 25 "Z", 26 "AA", 701 "ZZ", 702 "AAA".
std::string voice_letters(std::size_t index);

// "’s connection · Voice " after the name, and the voice index in bijective base 26 (A to Z,
// then AA).
std::string connection_voice_name(const std::string& name, std::size_t index);

}  // namespace quorvil::attribution
