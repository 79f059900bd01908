// The batch-timeline entry: the roster timeline and each group's evidence on it, the source
// stage of the policy's version, and per group its qualification, the self-speech rescue of
// the older versions, one name per group and the voices of a shared connection.
#include <algorithm>

#include "attribution/batch_verdicts.h"
#include "attribution/roster_timeline.h"
#include "attribution/source_inference.h"
#include "attribution/speaker_attribution.h"

namespace quorvil::attribution {
namespace {

// The word names of the older versions: the words of a qualifying profile under the newest
// source rules, without local proofs. Fails with the first step's reason.
Inferred<std::map<std::uint64_t, std::string>> older_word_names(const ArchiveClockEvidence& evidence) {
  const auto rules = *summary::source_inference_rules(3);
  std::map<std::uint64_t, std::string> names;
  if (!source_profile_qualifies(evidence, rules)) return names;
  WorkBudget budget(rules.maximum_work);
  const auto& profile = *evidence.clock;
  auto backgrounds = estimate_source_backgrounds(profile, budget, rules);
  if (!backgrounds) return std::unexpected(backgrounds.error());
  auto context = build_inference_context(evidence.words, profile.gaps, profile.scans, budget);
  if (!context) return std::unexpected(context.error());
  const std::uint32_t rate = evidence.binding ? evidence.binding->sample_rate : 0;
  for (const auto& word : evidence.words) {
    auto mapping = attribute_word_source(rate, profile, word, *backgrounds, context->overlap, budget, rules);
    if (!mapping) {
      if (mapping.error() == FallbackReason::ResolverResourceLimit) return std::unexpected(mapping.error());
      continue;
    }
    if (mapping->source != WordSource::Microphone) continue;
    auto proof = corroborate_word_speaker(profile.scans, *mapping, *context, budget, rules, false);
    if (!proof) {
      if (proof.error() == FallbackReason::ResolverResourceLimit) return std::unexpected(proof.error());
      continue;
    }
    names.insert_or_assign(word.ordinal, std::move(proof->name));
  }
  return names;
}

// Step 5: the source stage's word names, local proofs, loopback time and, for the older
// versions, the source-inference assignments the rescue may take.
Inferred<BatchSources> source_stage(const ArchiveClockEvidence& evidence, int version) {
  BatchSources sources;
  if (version == 2) {
    auto inferred = infer_speaker_sources(evidence, false, false);
    if (!inferred) return std::unexpected(inferred.error());
    sources.inferred = std::move(*inferred);
    return sources;
  }
  const bool newest = evidence.clock && evidence.clock->source_inference_v3;
  auto attribution = infer_source_speaker_identities(evidence, newest ? 2 : 1);
  if (attribution.outcome != AttributionOutcome::Abstain) sources.rescue = std::move(attribution.assignments);
  auto names = older_word_names(evidence);
  if (!names) return std::unexpected(names.error());
  sources.inferred.word_names = std::move(*names);
  return sources;
}

}  // namespace

SpeakerAttribution infer_batch_speaker_identities(ArchiveClockEvidence evidence, int version) {
  const auto policy = summary::batch_timeline_policy(version + 1);
  if (!policy || version < 0) return abstaining_attribution(evidence, FallbackReason::NoQualifiedPolicy);
  WorkBudget timeline_budget;
  auto timeline = build_roster_timeline(evidence, TimelineMode::PairedPolls, false, false, timeline_budget);
  if (!timeline) return abstaining_attribution(evidence, timeline.error());
  auto scores = collect_group_timeline_evidence(evidence.words, timeline->spans, false, timeline_budget);
  if (!scores) return abstaining_attribution(evidence, scores.error());
  auto sources = source_stage(evidence, version);
  if (!sources) return abstaining_attribution(evidence, sources.error());

  const BatchRun run{evidence, *policy, version, *timeline, *sources};
  SpeakerAttribution result;
  result.outcome = AttributionOutcome::Inferred;
  result.groups = decide_batch_groups(run, *scores);
  for (const auto& verdict : result.groups) {
    if (verdict.resolved()) result.assignments.push_back(*verdict.assignment);
  }
  result.binding = evidence.binding;
  result.counts = evidence.counts;
  result.batch_scores = std::move(*scores);
  return result;
}

}  // namespace quorvil::attribution
