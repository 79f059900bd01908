// Speaker groups named word by word from the input that carried each word and the roster
// around it: every accepted word of a group must come through one input, name one person and
// keep one environment, and enough of the group's speech must be proved.
#include <algorithm>

#include "attribution/inference_steps.h"
#include "attribution/source_inference.h"
#include "attribution/speaker_attribution.h"

namespace quorvil::attribution {
namespace {

using u128 = unsigned __int128;

struct GroupRun {
  // Sum over every word of the group, skipped ones included, so it is the whole against which the
  // proved share is measured.
  std::uint64_t duration = 0;
  // Set together with identity by the first accepted word, and the value each later word must
  // match. Until then both are empty, and a skipped word leaves them so.
  std::optional<WordSource> source;
  std::optional<RosterProof> identity;
  // The surface first seen for each worker generation. A generation that appears later gets its
  // own entry.
  std::map<std::uint32_t, std::uint32_t> surfaces;
  // Sum over accepted words only. It keeps growing after proofs has reached its cap.
  std::uint64_t supported = 0;
  std::vector<storage::SupportingWord> proofs;
  std::vector<storage::ClockPath> clock_paths;
};

// Separates the reasons that contradict the whole group from those that merely leave one word
// unproved. A reason under default skips its word, but that word's time stays in the group's
// duration and so lowers the coverage.
bool ends_group(FallbackReason reason) {
  switch (reason) {
    case FallbackReason::OverlappingWords:
    case FallbackReason::DuplicateNames:
    case FallbackReason::SimultaneousActivity:
    case FallbackReason::SurfaceChanged:
    case FallbackReason::ConflictingNames:
    case FallbackReason::ResolverResourceLimit:
    case FallbackReason::InferredSourceConflict: return true;
    default: return false;
  }
}

// References to locals of infer_source_speaker_identities, valid only during that call. The budget
// is shared, so work spent on one group leaves less for the groups after it.
struct SourceCall {
  const ArchiveClockEvidence& evidence;
  const summary::SourceInferenceRules& rules;
  int version;
  const SourceBackgrounds& backgrounds;
  const InferenceContext& context;
  WorkBudget& budget;
};

// The reason that ends the group at this word, none when the word was accepted or skipped.
std::optional<FallbackReason> take_word(const SourceCall& call, GroupRun& group, const WordRecord& word) {
  const auto& profile = *call.evidence.clock;
  const std::uint32_t rate = call.evidence.binding ? call.evidence.binding->sample_rate : 0;
  auto mapping = attribute_word_source(rate, profile, word, call.backgrounds, call.context.overlap, call.budget, call.rules);
  if (!mapping) return ends_group(mapping.error()) ? std::optional(mapping.error()) : std::nullopt;
  // Compared before the roster is consulted, so a second input ends the group even when this word
  // could not have been tied to a person.
  if (group.source && *group.source != mapping->source) return FallbackReason::InferredSourceConflict;
  auto proof = corroborate_word_speaker(profile.scans, *mapping, call.context, call.budget, call.rules, false);
  if (!proof) return ends_group(proof.error()) ? std::optional(proof.error()) : std::nullopt;
  if (group.identity) {
    if (*group.source != mapping->source) return FallbackReason::InferredSourceConflict;
    if (group.identity->name != proof->name) return FallbackReason::ConflictingNames;
    if (!same_scan_context(group.identity->context, proof->context, call.version != 0)) {
      return FallbackReason::SurfaceChanged;
    }
  }
  // try_emplace keeps the stored surface when the generation is already known. Generation 3 on
  // surface 7 and later on surface 8 ends the group, while generation 4 on surface 8 only adds an
  // entry.
  auto [slot, created] = group.surfaces.try_emplace(proof->context.worker_generation, proof->context.surface);
  if (!created && slot->second != proof->context.surface) return FallbackReason::SurfaceChanged;
  group.supported = saturating_add(group.supported, word_duration(word));
  // Only the stored proofs are capped. decide_group compares their number with minimum_words, so
  // maximum_proof_words must not be set below that or no group can qualify.
  if (group.proofs.size() < call.rules.maximum_proof_words) group.proofs.push_back({word.ordinal, proof->ordinals});
  for (auto quality : mapping->qualities) {
    const auto path = clock_path_of_quality(quality);
    if (std::ranges::find(group.clock_paths, path) == group.clock_paths.end()) group.clock_paths.push_back(path);
  }
  // Kept last because the move empties proof, whose context and ordinals are read above.
  if (!group.identity) {
    group.identity = std::move(*proof);
    group.source = mapping->source;
  }
  return std::nullopt;
}

// Tries the words in the order given, then applies the thresholds to what was accepted, and builds
// the assignment only if all of them hold.
GroupVerdict decide_group(const SourceCall& call, const storage::SpeakerIdentity& identity,
                          const std::vector<const WordRecord*>& words) {
  GroupRun group;
  // A plain sum, so two words that overlap in time both count in full.
  for (const auto* word : words) group.duration = saturating_add(group.duration, word_duration(*word));
  for (const auto* word : words) {
    // The first ending reason becomes the group's verdict, and support gathered from earlier words
    // is dropped with the run.
    if (auto reason = take_word(call, group, *word)) return {identity, std::nullopt, *reason};
  }
  const auto& rules = call.rules;
  // Coverage is compared by cross-multiplication, which avoids rounding, and in 128 bits, so large
  // durations cannot overflow. With a required share of 3/5 and a duration of 100, support of 60
  // gives 300 against 300 and passes, while 59 gives 295 and fails.
  if (!group.identity || group.proofs.size() < rules.minimum_words || group.supported < rules.minimum_duration ||
      u128{group.supported} * rules.coverage_denominator < u128{group.duration} * rules.coverage_numerator) {
    return {identity, std::nullopt, FallbackReason::InsufficientSupport};
  }
  storage::AutomaticAssignment assignment;
  assignment.identity = identity;
  assignment.name = group.identity->name;
  assignment.policy_id = rules.semantic_revision;
  assignment.policy_digest = summary::source_inference_rules_digest(rules);
  assignment.compatibility = proof_compatibility_key(*call.evidence.clock, group.identity->context, rules.word_unit);
  // proof_compatibility_key leaves the paths empty, so they are filled in here. Sorting makes the
  // stored key independent of which word brought which path first.
  assignment.compatibility.clock_paths = group.clock_paths;
  std::ranges::sort(assignment.compatibility.clock_paths);
  assignment.supports = std::move(group.proofs);
  // Version 0 maps to TeamsSourceInferenceV1 and version 1 to the next enumerator value, so these
  // enumerators must stay consecutive and in version order.
  assignment.basis = static_cast<storage::AssignmentBasis>(
      static_cast<int>(storage::AssignmentBasis::TeamsSourceInferenceV1) + call.version);
  // Needs the finished assignment, so it runs after every field above is set.
  if (!summary::is_current_source_inference_binding(assignment)) {
    return {identity, std::nullopt, FallbackReason::MissingCompatibilityIdentity};
  }
  // The reason only fills the field beside a present assignment. settle_names replaces it whenever
  // it takes the assignment away.
  return {identity, std::move(assignment), FallbackReason::NoQualifiedPolicy};
}

// Step 5: a partial run names no one, and a name held by two groups names neither.
void settle_names(std::vector<GroupVerdict>& verdicts, bool limited) {
  // Counted in a full pass before any verdict changes, so that each holder of a shared name sees
  // the same count. With the names A, A and B, both A groups lose theirs and B keeps its own.
  std::map<std::string, std::size_t> holders;
  for (const auto& verdict : verdicts) {
    if (verdict.resolved()) ++holders[verdict.assignment->name];
  }
  for (auto& verdict : verdicts) {
    if (!verdict.resolved()) continue;
    // Takes precedence over the name count: a group that was left out or cut short might have held
    // the same name, so no remaining name can be called unique.
    if (limited) {
      verdict.assignment.reset();
      verdict.reason = FallbackReason::ResolverResourceLimit;
    } else if (holders[verdict.assignment->name] > 1) {
      verdict.assignment.reset();
      verdict.reason = FallbackReason::CompetingGroups;
    }
  }
}

}  // namespace

// Gives every speaker in the words an unnamed group with the same reason, and still carries over
// the binding and counts of the evidence.
SpeakerAttribution abstaining_attribution(const ArchiveClockEvidence& evidence, FallbackReason reason) {
  SpeakerAttribution result;
  result.outcome = AttributionOutcome::Abstain;
  result.reasons = {reason};
  for (auto& identity : sorted_word_identities(evidence.words)) result.groups.push_back({std::move(identity), std::nullopt, reason});
  result.binding = evidence.binding;
  result.counts = evidence.counts;
  return result;
}

SpeakerAttribution infer_source_speaker_identities(ArchiveClockEvidence evidence, int version) {
  // Versions count from 0 here and rule sets from 1, so version 0 uses rule set 1.
  const auto rules = summary::source_inference_rules(version + 1);
  if (!rules || version < 0 || !source_profile_qualifies(evidence, *rules)) {
    return abstaining_attribution(evidence, FallbackReason::NoQualifiedPolicy);
  }
  // One budget pays for the backgrounds, the context and all the groups.
  WorkBudget budget(rules->maximum_work);
  auto backgrounds = estimate_source_backgrounds(*evidence.clock, budget, *rules);
  if (!backgrounds) return abstaining_attribution(evidence, backgrounds.error());
  auto context = build_inference_context(evidence.words, evidence.clock->gaps, evidence.clock->scans, budget);
  if (!context) return abstaining_attribution(evidence, context.error());

  const auto identities = sorted_word_identities(evidence.words);
  std::map<storage::SpeakerIdentity, std::vector<const WordRecord*>, IdentityBefore> words_of;
  // These pointers refer into evidence.words, which must not be changed or moved until the last
  // group is decided.
  for (const auto& word : evidence.words) words_of[word.identity].push_back(&word);
  const SourceCall call{evidence, *rules, version, *backgrounds, *context, budget};
  SpeakerAttribution result;
  result.outcome = AttributionOutcome::Inferred;
  // Groups beyond the limit are not examined. With a limit of 10 and 12 speakers, two are counted
  // as omitted and settle_names then withdraws every name.
  const std::size_t processed = std::min<std::size_t>(identities.size(), rules->maximum_groups);
  for (std::size_t i = 0; i < processed; ++i) {
    result.groups.push_back(decide_group(call, identities[i], words_of[identities[i]]));
  }
  result.omitted_groups = identities.size() - processed;
  // A run that ends with exactly nothing left in the budget is also treated as partial.
  settle_names(result.groups, result.omitted_groups > 0 || budget.left() == 0);
  // Collected only after settle_names, so the list holds just the assignments that survived it.
  for (const auto& verdict : result.groups) {
    if (verdict.resolved()) result.assignments.push_back(*verdict.assignment);
  }
  result.binding = evidence.binding;
  result.counts = evidence.counts;
  return result;
}

}  // namespace quorvil::attribution
