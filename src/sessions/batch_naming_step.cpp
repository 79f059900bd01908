/*
 * Derives an attempt's own speaker names from the archive clock's evidence and uses them to
 * correct a separate naming outcome. The attribution either comes from the inference or is an
 * abstention with its reasons, and an abstention later counts as having no own names.
 * Reconciliation then walks the outcome's candidates, matching speakers by identity and names
 * without regard to case. It replaces, keeps or drops entries but adds none for an identity the
 * outcome lacks.
 */
#include "sessions/batch_naming_step.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "attribution/source_inference.h"
#include "core/unicode_case.h"
#include "summary/attribution_policies.h"
#include "summary/speaker_labels.h"

namespace quorvil::sessions {
namespace {

using IdentityKey = std::pair<std::string, std::string>;

// Pairing the two ids keeps equal provider speaker ids of different attempts apart.
IdentityKey key_of(const storage::SpeakerIdentity& identity) { return {identity.attempt_id, identity.provider_speaker_id}; }

}  // namespace

attribution::SpeakerAttribution own_batch_attribution(attribution::ArchiveClockEvidence evidence) {
  using attribution::FallbackReason;
  constexpr int kNewestTimeline = 2;
  constexpr int kNewestSourceRules = 3;
  const auto rules = summary::source_inference_rules(kNewestSourceRules);
  // The evidence is moved away in this branch only; the paths below still read it.
  if (evidence.bound() && rules && attribution::source_profile_qualifies(evidence, *rules)) {
    return attribution::infer_batch_speaker_identities(std::move(evidence), kNewestTimeline);
  }
  if (!evidence.bound()) {
    auto out = attribution::abstaining_attribution(evidence, evidence.reasons.empty() ? FallbackReason::NoQualifiedPolicy
                                                                                      : evidence.reasons.front());
    out.reasons = evidence.reasons.empty() ? out.reasons : evidence.reasons;
    return out;
  }
  auto out = attribution::abstaining_attribution(evidence, FallbackReason::NoQualifiedPolicy);
  // The list is rebuilt so that its order is fixed: bound evidence with a profile but no clock
  // gives UncalibratedClock, then NoQualifiedPolicy.
  out.reasons.clear();
  if (!evidence.clock) out.reasons.push_back(FallbackReason::UncalibratedClock);
  if (!evidence.compatibility) out.reasons.push_back(FallbackReason::MissingCompatibilityIdentity);
  out.reasons.push_back(FallbackReason::NoQualifiedPolicy);
  return out;
}

bool batch_naming_wanted(const FinishedBatchAttempt& attempt, bool automatic_names) {
  return automatic_names && attempt.allows_automatic_naming && attempt.own_naming().has_value();
}

speaker_evidence::NamingResult reconcile_batch_naming(speaker_evidence::NamingResult outcome,
                                                      const std::optional<speaker_evidence::NamingResult>& own) {
  if (!own || own->binding != outcome.binding) return outcome;
  // The map points into the own candidates, which must stay in place until the loop ends. For a
  // repeated identity the last named entry wins.
  std::map<IdentityKey, const storage::AutomaticAssignment*> own_by_identity;
  std::set<std::string> own_names;
  for (const auto& assignment : own->candidates) {
    if (assignment.name.empty()) continue;
    own_by_identity[key_of(assignment.identity)] = &assignment;
    own_names.insert(core::to_lower_unicode(assignment.name));
  }
  // Counted over the whole outcome before any entry is moved, because the choice for one voice
  // depends on how many others share its owner.
  std::map<std::string, std::size_t> voices_of_owner;
  for (const auto& assignment : outcome.candidates) {
    if (auto owner = summary::teams_connection_label_owner(assignment.name)) ++voices_of_owner[core::to_lower_unicode(*owner)];
  }
  std::vector<storage::AutomaticAssignment> reconciled;
  reconciled.reserve(outcome.candidates.size());
  for (auto& assignment : outcome.candidates) {
    if (auto found = own_by_identity.find(key_of(assignment.identity)); found != own_by_identity.end()) {
      const auto owner = summary::teams_connection_label_owner(assignment.name);
      const std::string own_name = core::to_lower_unicode(found->second->name);
      // If the engine named a speaker Ana and two outcome labels belong to Ana's connection, the
      // count is 2 and this label stays. With a single such label the count is 1 and plain Ana
      // replaces it.
      const bool own_voice =
          owner && core::to_lower_unicode(*owner) == own_name && voices_of_owner[own_name] > 1;
      reconciled.push_back(own_voice ? std::move(assignment) : *found->second);
      continue;
    }
    // The engine gave this name to another speaker: this one stays without a name.
    if (own_names.contains(core::to_lower_unicode(assignment.name))) continue;
    reconciled.push_back(std::move(assignment));
  }
  outcome.candidates = std::move(reconciled);
  return outcome;
}

}  // namespace quorvil::sessions
