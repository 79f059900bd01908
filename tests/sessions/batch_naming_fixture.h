// Automatic names as the engine and the verdict make them, for tests of the batch commit's
// naming: current under their built-in policies and bound to an attempt of meeting "m1" of
// the store's signed-in account.
#pragma once

#include <string>
#include <vector>

#include "core/sha256.h"
#include "speaker_evidence/automatic_assignment_merge.h"
#include "storage/speaker_assignments.h"
#include "summary/attribution_policies.h"
#include "summary/automatic_names.h"
#include "support/meeting_fixture.h"

namespace quorvil::sessions::naming_testing {

inline constexpr const char* kNamingMeeting = "m1";
inline constexpr const char* kNamingAttempt = "3e9a1c5b-7d2f-4a8e-9b6c-1f0e2d3c4b5a";

inline storage::EvidenceBinding naming_binding(const std::string& attempt = kNamingAttempt) {
  auto binding = summary::testing::current_automatic_provenance().binding;
  binding.attempt_id = attempt;
  binding.account_id = MeetingStoreTest::kUser;
  binding.session_id = kNamingMeeting;
  return binding;
}

// A current automatic name for the attempt's group under the engine's timeline policy, or
// under the verdict's.
inline storage::AutomaticAssignment named(const std::string& provider, const std::string& name, bool verdict = false,
                                          const std::string& attempt = kNamingAttempt) {
  auto assignment = summary::testing::current_automatic_provenance(name).assignment;
  assignment.identity = {attempt, provider};
  assignment.supports = {{0, {0}}};
  if (verdict) {
    assignment.policy_id = "teams-batch-zav-v1";
    assignment.policy_digest = core::sha256_hex("teams-batch-zav-v1");
  } else {
    assignment.basis = storage::AssignmentBasis::TeamsBatchTimelineV3;
    assignment.policy_id = "teams-batch-timeline-v3";
    assignment.policy_digest = summary::batch_timeline_policy(3)->policy_digest;
  }
  return assignment;
}

inline speaker_evidence::NamingResult naming_of(std::vector<storage::AutomaticAssignment> assignments,
                                                const std::string& attempt = kNamingAttempt) {
  return speaker_evidence::NamingResult{std::move(assignments), naming_binding(attempt), true};
}

}  // namespace quorvil::sessions::naming_testing
