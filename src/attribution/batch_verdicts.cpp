// Group verdicts of the batch-timeline entry: the inferred shortcut, the qualification of the
// best candidate against its rivals and the local speaker's words, the self-speech rescue,
// one name per group and the voices of a shared connection.
#include "attribution/batch_verdicts.h"

#include <algorithm>

#include "core/text.h"
#include "summary/speaker_labels.h"

namespace quorvil::attribution {
namespace {

using u128 = unsigned __int128;

// The bounds differ at equality: support of exactly 1,000,000 is enough, while rival time of
// exactly 500,000 already counts as material.
constexpr std::uint64_t kMinimumSupportUs = 1'000'000;
constexpr std::uint64_t kMaterialRivalUs = 500'000;
constexpr std::uint64_t kInferredMinimumWords = 2;
constexpr std::uint64_t kInferredMinimumUs = 400'000;
constexpr std::uint64_t kInferredMinimumPercent = 25;

struct Decision {
  GroupVerdict verdict;
  // Set when inferred_shortcut named the group; such a verdict never becomes a connection voice
  // and gives way when its name is shared.
  bool by_inference = false;
};

struct GroupInput {
  const GroupTimelineEvidence& score;
  const std::vector<const WordRecord*>& words;
};

// The first candidate is taken as the best, so a start of 1 sums the rivals and a start of 0
// everyone; a start past the end gives 0.
std::uint64_t all_supported(const GroupTimelineEvidence& score, std::size_t from) {
  std::uint64_t sum = 0;
  for (std::size_t i = from; i < score.candidates.size(); ++i) sum = saturating_add(sum, score.candidates[i].supported_us);
  return sum;
}

// Compares products in 128 bits, so nothing overflows or rounds: 200,000 of 1,000,000 at 20
// percent is 20,000,000 on both sides and so not below. A whole of 0 gives false.
bool percent_below(std::uint64_t part, std::uint64_t whole, std::uint64_t percent) {
  return u128{part} * 100 < u128{whole} * percent;
}

storage::AutomaticAssignment timeline_assignment(const BatchRun& run, const storage::SpeakerIdentity& identity,
                                                 std::string name, storage::CompatibilityKey key,
                                                 std::vector<storage::SupportingWord> supports) {
  return {identity,       std::move(name), run.policy.policy_id, run.policy.policy_digest, std::move(key),
          std::move(supports), run.policy.basis, std::nullopt};
}

// Names the group from its local proof, without needing a timeline candidate. Loopback time,
// conflicting time and support for roster names, even the same name, all count against it. With
// 600,000 proven of 2,000,000 (30 percent), opposition of 300,000 passes since twice that is
// 600,000, and 300,001 does not.
std::optional<storage::AutomaticAssignment> inferred_shortcut(const BatchRun& run, const GroupTimelineEvidence& score) {
  const auto& inferred = run.sources.inferred;
  auto proof = inferred.local_proofs.find(score.identity);
  if (proof == inferred.local_proofs.end()) return std::nullopt;
  auto loopback = inferred.loopback_us.find(score.identity);
  const std::uint64_t opposition = saturating_add(
      saturating_add(loopback == inferred.loopback_us.end() ? 0 : loopback->second, all_supported(score, 0)),
      score.conflicting_us);
  const std::uint64_t proven = proof->second.proven_us;
  if (proof->second.supports.size() < kInferredMinimumWords || proven < kInferredMinimumUs ||
      percent_below(proven, score.total_us, kInferredMinimumPercent) || u128{proven} < 2 * u128{opposition}) {
    return std::nullopt;
  }
  return timeline_assignment(run, score.identity, proof->second.name, proof->second.compatibility, proof->second.supports);
}

// The words' time whose proved local name differs from `name`; only outside the supported
// words when `uncovered_only`.
std::uint64_t local_opposition(const BatchRun& run, const GroupInput& group, const std::string& name, bool uncovered_only) {
  std::uint64_t sum = 0;
  for (const auto* word : group.words) {
    auto found = run.sources.inferred.word_names.find(word->ordinal);
    if (found == run.sources.inferred.word_names.end() || found->second == name) continue;
    if (uncovered_only && group.score.supported_words.contains(word->ordinal)) continue;
    sum = saturating_add(sum, word_duration(*word));
  }
  return sum;
}

// Step 6c: the reason the best candidate does not qualify.
std::optional<FallbackReason> qualification_failure(const BatchRun& run, const GroupInput& group) {
  const auto& score = group.score;
  if (score.candidates.empty()) return FallbackReason::InsufficientSupport;
  const auto& best = score.candidates.front();
  const std::uint64_t rivals = all_supported(score, 1);
  // Version 0 checks rivals first, so a group failing both tests reports ConflictingNames. With a
  // total of 4,000,000, rivals of 400,000 are exactly 10 percent and pass, and a best of 3,000,000
  // is 75 percent and qualifies.
  if (run.version == 0) {
    const std::uint64_t rival_time = saturating_add(score.conflicting_us, rivals);
    if (rival_time >= kMaterialRivalUs || u128{rival_time} * 100 > u128{score.total_us} * 10) {
      return FallbackReason::ConflictingNames;
    }
    if (best.supported_us < kMinimumSupportUs || percent_below(best.supported_us, score.total_us, 70)) {
      return FallbackReason::InsufficientSupport;
    }
    return std::nullopt;
  }
  if (best.supported_us < kMinimumSupportUs || percent_below(best.supported_us, score.total_us, 20)) {
    return FallbackReason::InsufficientSupport;
  }
  // The same name through another context is a conflict however little time it has, as the
  // assignment can carry only one compatibility key.
  for (std::size_t i = 1; i < score.candidates.size(); ++i) {
    const auto& other = score.candidates[i];
    if (core::to_lower_ascii(other.name) == core::to_lower_ascii(best.name) && other.context != best.context) {
      return FallbackReason::ConflictingNames;
    }
  }
  // Words already supporting the best name are left out, and the rest is capped at unknown_us:
  // 700,000 of words proved for another name with 300,000 unknown adds 300,000.
  const std::uint64_t local = std::min(local_opposition(run, group, best.name, true), score.unknown_us);
  const std::uint64_t opposition = saturating_add(saturating_add(score.conflicting_us, local), rivals);
  if (u128{best.supported_us} < 2 * u128{opposition}) return FallbackReason::ConflictingNames;
  return std::nullopt;
}

// Both the raw and the validated spelling are kept, so a rescue assignment matches under either.
// Without a clock the set is empty and no rescue can happen.
std::set<std::string> self_names(const ArchiveClockEvidence& evidence) {
  std::set<std::string> names;
  if (!evidence.clock) return names;
  for (const auto& scan : evidence.clock->scans) {
    const auto* complete = std::get_if<observation::CompleteScan>(&scan.result);
    if (!complete) continue;
    for (const auto& participant : complete->participants) {
      if (participant.is_self != true || !participant.name) continue;
      names.insert(*participant.name);
      if (auto valid = summary::validate_speaker_name(*participant.name)) names.insert(std::move(*valid));
    }
  }
  return names;
}

// Applies to groups the timeline says almost nothing about: support under 500,000 and at most 10
// percent of the total, with no conflicting time. The first rescue assignment for the same
// identity whose name is a self name is returned as it is.
std::optional<storage::AutomaticAssignment> self_speech_rescue(const BatchRun& run, const GroupTimelineEvidence& score,
                                                               const std::set<std::string>& selves) {
  const std::uint64_t supported = all_supported(score, 0);
  if (supported >= kMaterialRivalUs || u128{supported} * 100 > u128{score.total_us} * 10 || score.conflicting_us != 0) {
    return std::nullopt;
  }
  for (const auto& assignment : run.sources.rescue) {
    if (assignment.identity == score.identity && selves.contains(assignment.name)) return assignment;
  }
  return std::nullopt;
}

// Version 2 tries the local proof before the timeline, and the other versions try the rescue after
// the timeline has failed.
Decision decide_group(const BatchRun& run, const GroupInput& group, const std::set<std::string>& selves) {
  const auto& score = group.score;
  if (run.version == 2) {
    if (auto assignment = inferred_shortcut(run, score)) return {{score.identity, std::move(assignment)}, true};
  }
  if (auto failure = qualification_failure(run, group)) {
    if (run.version != 2) {
      if (auto rescued = self_speech_rescue(run, score, selves)) return {{score.identity, std::move(rescued)}};
    }
    return {{score.identity, std::nullopt, *failure}};
  }
  const auto& best = score.candidates.front();
  if (run.version == 0) {
    // Version 0 counts differing local words even where they support the best name. A group
    // refused here has passed the qualification, so the rescue is not tried for it.
    const std::uint64_t opposition = local_opposition(run, group, best.name, false);
    if (opposition >= kMaterialRivalUs || u128{opposition} * 100 > u128{score.total_us} * 10) {
      return {{score.identity, std::nullopt, FallbackReason::ConflictingNames}};
    }
  }
  auto key = run.timeline.compatibility.find(best.context);
  if (key == run.timeline.compatibility.end()) {
    return {{score.identity, std::nullopt, FallbackReason::MissingCompatibilityIdentity}};
  }
  return {{score.identity, timeline_assignment(run, score.identity, best.name, key->second, best.supporting)}};
}

void unresolve(GroupVerdict& verdict, FallbackReason reason) {
  verdict.assignment.reset();
  verdict.reason = reason;
}

struct Voice {
  std::string context;
  std::size_t index = 0;
  std::uint64_t first_start = 0;
  std::string provider_speaker_id;
};

// Step 8: the groups that share one name through one context become its connection's voices.
void label_voices(std::vector<Decision>& decisions, const std::vector<GroupTimelineEvidence>& scores,
                  const std::vector<std::uint64_t>& first_starts) {
  // Inferred names are left out, as are rescued ones that differ from the best candidate's name,
  // since the context compared below is the best candidate's.
  std::map<std::string, std::vector<Voice>> voices;
  for (std::size_t i = 0; i < decisions.size(); ++i) {
    const auto& verdict = decisions[i].verdict;
    if (!verdict.resolved() || decisions[i].by_inference || scores[i].candidates.empty()) continue;
    const auto& best = scores[i].candidates.front();
    if (best.name != verdict.assignment->name) continue;
    voices[best.name].push_back({best.context, i, first_starts[i], verdict.identity.provider_speaker_id});
  }
  for (auto& [name, records] : voices) {
    if (records.size() < 2) continue;
    // Sorting by start, then provider id for ties, fixes who becomes Voice A; index still leads
    // back to the right decision afterwards.
    std::ranges::stable_sort(records, [](const Voice& a, const Voice& b) {
      return std::tie(a.first_start, a.provider_speaker_id) < std::tie(b.first_start, b.provider_speaker_id);
    });
    // Groups from different contexts can't be taken as one connection, so every record of that
    // name then loses it.
    const bool one_context = std::ranges::all_of(records, [&](const Voice& v) { return v.context == records[0].context; });
    for (std::size_t i = 0; i < records.size(); ++i) {
      auto& verdict = decisions[records[i].index].verdict;
      if (one_context) {
        verdict.assignment->name = connection_voice_name(name, i);
      } else {
        unresolve(verdict, FallbackReason::CompetingGroups);
      }
    }
  }
}

}  // namespace

std::string voice_letters(std::size_t index) {
  std::string letters;
  // Letters count like spreadsheet columns: 0 is A, 25 is Z and 26 is AA. For 27, n = 28 gives B,
  // then n = 1 puts A in front, hence AB.
  for (std::size_t n = index + 1; n > 0; n = (n - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  return letters;
}

std::string connection_voice_name(const std::string& name, std::size_t index) {
  std::string out = name;
  out += "\xE2\x80\x99s connection \xC2\xB7 Voice ";
  out += voice_letters(index);
  return out;
}

// Decides each group alone, then settles shared names, then labels voices. The lists decisions,
// scores and first_starts share one index, so they must stay in the same order.
std::vector<GroupVerdict> decide_batch_groups(const BatchRun& run, const std::vector<GroupTimelineEvidence>& scores) {
  std::map<storage::SpeakerIdentity, std::vector<const WordRecord*>, IdentityBefore> words_of;
  for (const auto& word : run.evidence.words) words_of[word.identity].push_back(&word);
  const auto selves = self_names(run.evidence);
  std::vector<Decision> decisions;
  std::vector<std::uint64_t> first_starts;
  for (const auto& score : scores) {
    const auto& words = words_of[score.identity];
    decisions.push_back(decide_group(run, {score, words}, selves));
    // A group with no words keeps the largest start and sorts last among the voices.
    std::uint64_t first = UINT64_MAX;
    for (const auto* word : words) first = std::min(first, word->start);
    first_starts.push_back(first);
  }
  // Holders are counted before a verdict is withdrawn, so all rivals see the full count. An
  // inferred name gives way to a timeline one, and outside version 0 timeline groups sharing a
  // name are left for label_voices.
  std::map<std::string, std::size_t> holders;
  for (const auto& decision : decisions) {
    if (decision.verdict.resolved()) ++holders[decision.verdict.assignment->name];
  }
  for (auto& decision : decisions) {
    if (!decision.verdict.resolved() || holders[decision.verdict.assignment->name] < 2) continue;
    if (run.version == 0 || decision.by_inference) unresolve(decision.verdict, FallbackReason::CompetingGroups);
  }
  if (run.version != 0) label_voices(decisions, scores, first_starts);
  std::vector<GroupVerdict> verdicts;
  for (auto& decision : decisions) verdicts.push_back(std::move(decision.verdict));
  return verdicts;
}

}  // namespace quorvil::attribution
