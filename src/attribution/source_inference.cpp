// The word loop of source inference: each word attributed to an input, each microphone word
// corroborated by the roster, and the proofs summed up per speaker group.
#include "attribution/source_inference.h"

#include <algorithm>

namespace quorvil::attribution {
namespace {

// Running length of a union of time spans, kept without storing them. It is right only when spans
// arrive by rising start, which the sort in run_words provides. Adding 0 to 100 returns 100, then
// 50 to 130 returns 30 and makes the total 130, and 60 to 90 returns 0.
struct Union {
  std::uint64_t covered_until = 0;
  std::uint64_t us = 0;
  // The part of [start, end) past what the union already covers.
  std::uint64_t add(std::uint64_t start, std::uint64_t end) {
    const std::uint64_t from = std::max(covered_until, start);
    const std::uint64_t added = end > from ? end - from : 0;
    us = saturating_add(us, added);
    covered_until = std::max(covered_until, end);
    return added;
  }
};

struct SourceRun {
  const ArchiveClockEvidence& evidence;
  const summary::SourceInferenceRules& rules;
  // When true, a change of scan context is recorded in timing_contexts instead of making the
  // speaker a conflict.
  bool preserve;
  SourceInference result;
  // Collected during the word loop and applied after it. Erasing a proof at once would let the
  // speaker's next word start a fresh one.
  std::set<storage::SpeakerIdentity, IdentityBefore> conflicts;
  // Time through the system output, kept apart from the proofs, so a conflict does not remove it.
  std::map<storage::SpeakerIdentity, Union, IdentityBefore> loopback;
};

// Steps 7.5 to 7.10 for one proved microphone word.
void add_proved_word(SourceRun& run, const WordRecord& word, const WordSourceMapping& mapping, const RosterProof& proof) {
  // The speaker's first proved word fixes the name, the context and the compatibility key. It then
  // passes through the same steps as every later word.
  auto found = run.result.local_proofs.find(word.identity);
  if (found == run.result.local_proofs.end()) {
    LocalSpeakerProof created;
    created.first_context = proof.context;
    created.name = proof.name;
    created.compatibility = proof_compatibility_key(*run.evidence.clock, proof.context, run.rules.word_unit);
    found = run.result.local_proofs.emplace(word.identity, std::move(created)).first;
  }
  auto& group = found->second;
  // Two names for one speaker are a conflict in both modes, unlike the changes of context below.
  if (group.name != proof.name) {
    run.conflicts.insert(word.identity);
    return;
  }
  if (!run.preserve) {
    const auto& first = group.first_context;
    // The surface is left out here because it is compared per worker generation just below: a new
    // generation may bring a new surface without a conflict.
    const bool context_differs = first.epoch != proof.context.epoch || first.build != proof.context.build ||
                                 first.layout != proof.context.layout;
    auto [slot, created] = group.surfaces.try_emplace(proof.context.worker_generation, proof.context.surface);
    const bool surface_differs = !created && slot->second != proof.context.surface;
    slot->second = proof.context.surface;
    if (context_differs || surface_differs) {
      run.conflicts.insert(word.identity);
      return;
    }
  }
  // Rebuilt from the stored fields for each word and written back below, so proven_us counts
  // overlapping words once.
  Union covered{group.covered_until, group.proven_us};
  const std::uint64_t added = covered.add(word.start, word.end);
  group.covered_until = covered.covered_until;
  group.proven_us = covered.us;
  if (run.preserve && added > 0) {
    // Only the last entry can grow, so contexts A, A, B, A leave three entries in time order. A
    // word that adds no new time neither opens nor extends one.
    if (!group.timing_contexts.empty() && same_scan_context(group.timing_contexts.back().context, proof.context, false)) {
      group.timing_contexts.back().microphone_us = saturating_add(group.timing_contexts.back().microphone_us, added);
    } else {
      group.timing_contexts.push_back({proof.context, added});
    }
  }
  // A word lying wholly within time already covered is not listed as a support, although its clock
  // paths are still recorded below.
  if (added > 0 && group.supports.size() < run.rules.maximum_proof_words) {
    group.supports.push_back({word.ordinal, proof.ordinals});
  }
  auto& paths = group.compatibility.clock_paths;
  for (auto quality : mapping.qualities) {
    const auto path = clock_path_of_quality(quality);
    if (std::ranges::find(paths, path) == paths.end()) paths.push_back(path);
  }
}

// False when the budget ran out.
bool run_words(SourceRun& run, const SourceBackgrounds& backgrounds, const InferenceContext& context, WorkBudget& budget,
               bool independent) {
  const auto& profile = *run.evidence.clock;
  const std::uint32_t rate = run.evidence.binding ? run.evidence.binding->sample_rate : 0;
  std::vector<const WordRecord*> order;
  for (const auto& word : run.evidence.words) order.push_back(&word);
  // Time order is what Union relies on, and the ordinal settles equal spans. Pointers are sorted,
  // so the evidence keeps its own order.
  std::ranges::stable_sort(order, [](const WordRecord* a, const WordRecord* b) {
    return std::tie(a->start, a->end, a->ordinal) < std::tie(b->start, b->end, b->ordinal);
  });
  for (const auto* word : order) {
    auto mapping = attribute_word_source(rate, profile, *word, backgrounds, context.overlap, budget, run.rules);
    if (!mapping) {
      // Only an exhausted budget stops the run. Any other failure leaves this one word
      // unattributed.
      if (mapping.error() == FallbackReason::ResolverResourceLimit) return false;
      continue;
    }
    // Speech from the system output is only timed, never matched against the roster, so it yields
    // no name.
    if (mapping->source == WordSource::Loopback) {
      run.loopback[word->identity].add(word->start, word->end);
      continue;
    }
    auto proof = corroborate_word_speaker(profile.scans, *mapping, context, budget, run.rules, independent);
    if (!proof) {
      const auto reason = proof.error();
      if (reason == FallbackReason::ResolverResourceLimit) return false;
      // These reasons contradict the speaker as a whole and not just this word. A changed surface
      // is tolerated when partial evidence is kept. The speaker may have no proof yet, and the
      // later erase then does nothing.
      if (reason == FallbackReason::DuplicateNames || reason == FallbackReason::ConflictingNames ||
          (reason == FallbackReason::SurfaceChanged && !run.preserve)) {
        run.conflicts.insert(word->identity);
      }
      continue;
    }
    // Recorded before the group checks, so a word keeps its name here even if its speaker ends up
    // in conflict and loses the local proof.
    run.result.word_names.insert_or_assign(word->ordinal, proof->name);
    add_proved_word(run, *word, *mapping, *proof);
  }
  return true;
}

}  // namespace

storage::CompatibilityKey proof_compatibility_key(const ClockEvidenceBundle& profile, const ScanContext& context,
                                                  std::string_view codec_path) {
  storage::CompatibilityKey key;
  // When no build can be derived, platform and build keep their default values and the rest of the
  // key is still filled.
  if (auto build = compatibility_build(context.build)) {
    key.platform = build->first;
    key.build = std::move(build->second);
  }
  key.adapter = profile.adapter;
  // The cast carries the number over, so both layout enums must give the same value to the same
  // layout.
  key.layout = static_cast<storage::TeamsLayout>(context.layout);
  key.selector_locale = profile.selector_locale;
  key.capture_source = compatibility_capture_source(profile.capture_source);
  key.codec_path = std::string(codec_path);
  return key;
}

bool source_profile_qualifies(const ArchiveClockEvidence& evidence, const summary::SourceInferenceRules& rules) {
  if (!evidence.clock) return false;
  const auto& profile = *evidence.clock;
  const std::size_t spans = profile.spans.size();
  // Equal sizes let one index address a span, its facts and its uncertainty. A profile without
  // spans fails too, because any_of is false on an empty list.
  return profile.adapter == rules.adapter && profile.selector_locale == rules.selector_locale &&
         profile.facts.size() == spans && profile.uncertainty.size() == spans && evidence.counts.spans == spans &&
         std::ranges::any_of(profile.facts, [](const auto& facts) { return facts.has_value(); });
}

Inferred<SourceInference> infer_speaker_sources(const ArchiveClockEvidence& evidence, bool independent_local_identity,
                                                bool preserve_partial_evidence) {
  WorkBudget budget(summary::source_inference_rules(3)->maximum_work);
  return infer_speaker_sources(evidence, independent_local_identity, preserve_partial_evidence, budget);
}

Inferred<SourceInference> infer_speaker_sources(const ArchiveClockEvidence& evidence, bool independent_local_identity,
                                                bool preserve_partial_evidence, WorkBudget& budget) {
  const auto rules = *summary::source_inference_rules(3);
  // An unusable profile is an ordinary empty result, not an error, so callers cannot tell it from
  // evidence in which nothing was proved.
  if (!source_profile_qualifies(evidence, rules)) return SourceInference{};
  auto backgrounds = estimate_source_backgrounds(*evidence.clock, budget, rules);
  if (!backgrounds) return std::unexpected(backgrounds.error());
  auto context = build_inference_context(evidence.words, evidence.clock->gaps, evidence.clock->scans, budget);
  if (!context) return std::unexpected(FallbackReason::ResolverResourceLimit);
  SourceRun run{evidence, rules, preserve_partial_evidence, {}, {}, {}};
  if (!run_words(run, *backgrounds, *context, budget, independent_local_identity)) {
    return std::unexpected(FallbackReason::ResolverResourceLimit);
  }
  // Runs after the last word, when no proof can be created again.
  for (const auto& identity : run.conflicts) run.result.local_proofs.erase(identity);
  // Paths were added in word order; sorting makes equal sets of paths compare equal.
  for (auto& [identity, proof] : run.result.local_proofs) std::ranges::sort(proof.compatibility.clock_paths);
  for (const auto& [identity, covered] : run.loopback) run.result.loopback_us.emplace(identity, covered.us);
  // The result is a member of a local, which a return does not move by itself, so the explicit
  // move avoids copying the maps.
  return std::move(run.result);
}

}  // namespace quorvil::attribution
