// The group evidence on the roster timeline: words in time order, their overlaps with other
// groups, their turns, and the elementary segments of each word's new time under the spans.
#include "attribution/group_evidence.h"

#include <algorithm>
#include <limits>
#include <map>
#include <numeric>
#include <tuple>
#include <utility>

#include "summary/speaker_labels.h"

namespace quorvil::attribution {
namespace {

using Reason = FallbackReason;

// Stops at the largest value instead of wrapping. The test subtracts from the maximum because a +
// b could itself overflow: with a at the maximum less 5 and b at 10, a exceeds the maximum less 10
// and the result is the maximum.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Both fields must match, so one provider speaker id under two attempts makes two groups.
bool same_speaker_identity(const storage::SpeakerIdentity& a, const storage::SpeakerIdentity& b) {
  return a.attempt_id == b.attempt_id && a.provider_speaker_id == b.provider_speaker_id;
}

// The set keeps each turn once however many words fall in it; support.supporting_turns is
// refreshed from its size.
struct GroupCandidate {
  CandidateSupport support;
  std::set<std::uint64_t> turns;
};

struct GroupTally {
  GroupTimelineEvidence evidence;
  std::vector<GroupCandidate> candidates;
  std::uint64_t cursor = 0;  // the latest word end already counted
};

using GroupCandidateKey = std::pair<std::string_view, std::string_view>;  // (name, context)

// What one word's segments gave each candidate: time and the ordinals of the covering spans.
struct CandidateGain {
  std::uint64_t us = 0;
  std::set<std::uint64_t> ordinals;
};

// What the span lookups for all words share. span_order lists span indexes by start, and
// span_maximum holds, for each position in that order, the latest end seen so far. That running
// maximum never falls, so it can be searched by bisection although the ends themselves are
// unsorted.
struct SpanSweep {
  const std::vector<RosterSpan>& spans;
  bool share_contested;
  WorkBudget& budget;
  std::vector<std::size_t> span_order;
  std::vector<std::uint64_t> span_maximum;
  std::vector<std::int8_t> span_clean;  // by span index: 0 not checked yet, 1 clean, -1 not
};

// The name must already be in the form validation returns; one that validation would alter is
// unclean, not repaired.
bool span_is_clean(const RosterSpan& span) {
  auto name = summary::validate_speaker_name(span.name);
  return name && *name == span.name && !span.context.empty() && span.context.size() <= kMaximumContextBytes &&
         !span.ordinals.empty() && span.ordinals.size() <= kMaximumSpanOrdinals;
}

// The spans meeting [u, end], checked.
std::expected<std::vector<const RosterSpan*>, Reason> meeting_spans(SpanSweep& sweep, std::uint64_t u, std::uint64_t end) {
  std::vector<const RosterSpan*> kept;
  const auto& maximum = sweep.span_maximum;
  // Every span before this position ends at or before u. With spans 0-10, 2-5 and 6-20 the running
  // maxima are 10, 10 and 20, so u = 12 starts at the third.
  auto at = static_cast<std::size_t>(std::upper_bound(maximum.begin(), maximum.end(), u) - maximum.begin());
  for (; at < sweep.span_order.size(); ++at) {
    const RosterSpan& span = sweep.spans[sweep.span_order[at]];
    // Starts ascend in this order, so no later span can meet the word either.
    if (span.start >= end) break;
    if (!sweep.budget.spend()) return std::unexpected(Reason::ResolverResourceLimit);
    // The running maximum only shows that some span so far reaches past u; this one may have ended
    // earlier, or be empty.
    if (u >= span.end || span.start >= span.end) continue;
    auto& clean = sweep.span_clean[sweep.span_order[at]];
    // Checked on first contact and remembered, so an unclean span that meets no counted word time
    // does not fail the call.
    if (clean == 0) clean = span_is_clean(span) ? 1 : -1;
    if (clean < 0) return std::unexpected(Reason::InvalidJournal);
    kept.push_back(&span);
  }
  return kept;
}

// Cuts [u, end] at the clipped span ends and sums each segment into unknown, conflicting or
// candidate time.
std::expected<std::map<GroupCandidateKey, CandidateGain>, Reason> segment_gains(SpanSweep& sweep, GroupTally& group,
                                                                  const std::vector<const RosterSpan*>& kept,
                                                                  std::uint64_t u, std::uint64_t end) {
  // For a word at 100-200 under A at 50-150 and B at 120-300, the cuts become 100, 120, 150 and
  // 200: 20 for A alone, 30 under both, 50 for B alone.
  std::vector<std::uint64_t> cuts{u, end};
  for (const auto* span : kept) {
    cuts.push_back(std::max(span->start, u));
    cuts.push_back(std::min(span->end, end));
  }
  std::ranges::sort(cuts);
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  // The keys view strings owned by the spans, so the gains must not outlive them; credit copies
  // the text when it adds a candidate.
  std::map<GroupCandidateKey, CandidateGain> gains;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    const std::uint64_t p = cuts[i];
    const std::uint64_t q = cuts[i + 1];
    // Spans with the same name and context fall under one key, so they do not contest each other.
    std::map<GroupCandidateKey, std::set<std::uint64_t>> covering;
    for (const auto* span : kept) {
      if (!sweep.budget.spend()) return std::unexpected(Reason::ResolverResourceLimit);
      // Every clipped span end is a cut, so a span covers a segment wholly or not at all.
      if (span->start <= p && span->end >= q) covering[{span->name, span->context}].insert(span->ordinals.begin(), span->ordinals.end());
    }
    if (covering.empty()) {
      group.evidence.unknown_us = add_saturating(group.evidence.unknown_us, q - p);
    } else if (covering.size() == 1 || sweep.share_contested) {
      // When sharing, each candidate gets the whole segment, so candidate times can add up to more
      // than the group's total. In the example above A gets 50 and B 80; without sharing they get
      // 20 and 50, and 30 is conflicting.
      for (auto& [key, ordinals] : covering) {
        CandidateGain& gain = gains[key];
        gain.us = add_saturating(gain.us, q - p);
        gain.ordinals.merge(ordinals);
      }
    } else {
      group.evidence.conflicting_us = add_saturating(group.evidence.conflicting_us, q - p);
    }
  }
  return gains;
}

// Adds one word's gains to its group. A word with no gains leaves supported_words untouched.
std::expected<void, Reason> credit(GroupTally& group, const WordRecord& word, std::uint64_t turn,
                                   std::map<GroupCandidateKey, CandidateGain>& gains) {
  for (auto& [key, gain] : gains) {
    group.evidence.supported_words.insert(word.ordinal);
    auto found = std::ranges::find_if(group.candidates, [&](const GroupCandidate& c) {
      return c.support.name == key.first && c.support.context == key.second;
    });
    if (found == group.candidates.end()) {
      if (group.candidates.size() >= kMaximumCandidates) return std::unexpected(Reason::ResolverResourceLimit);
      group.candidates.push_back({{std::string(key.first), std::string(key.second), {}, 0, 0}, {}});
      found = group.candidates.end() - 1;
    }
    CandidateSupport& support = found->support;
    support.supported_us = add_saturating(support.supported_us, gain.us);
    found->turns.insert(turn);
    support.supporting_turns = found->turns.size();
    // The cap limits only the listed words; time and turns go on counting past it.
    if (support.supporting.size() < kMaximumSupportingWords) {
      std::vector<std::uint64_t> ordinals(gain.ordinals.begin(), gain.ordinals.end());
      // The set is ascending, so the cut keeps the lowest ordinals.
      if (ordinals.size() > kMaximumSpanOrdinals) ordinals.resize(kMaximumSpanOrdinals);
      support.supporting.push_back({word.ordinal, std::move(ordinals)});
    }
  }
  return {};
}

// The words, in time order, that overlap a word of another group; each pair examined costs a unit.
std::expected<std::vector<bool>, Reason> overlapping_words(const std::vector<WordRecord>& words,
                                                           const std::vector<std::size_t>& order, WorkBudget& budget) {
  std::vector<bool> overlapping(words.size(), false);
  std::vector<std::size_t> open;  // earlier words, by position in `order`, still sounding
  for (std::size_t i = 0; i < order.size(); ++i) {
    const WordRecord& word = words[order[i]];
    std::size_t kept = 0;  // the words that ended are dropped in the same pass
    for (std::size_t j : open) {
      // A word that ends exactly where this one starts does not overlap it.
      if (words[order[j]].end <= word.start) continue;
      if (!budget.spend()) return std::unexpected(Reason::ResolverResourceLimit);
      // Both words are marked because the scan looks only backwards: the earlier one will not be
      // compared with this one again.
      if (!same_speaker_identity(words[order[j]].identity, word.identity)) overlapping[i] = overlapping[j] = true;
      // The write position never passes the read position, so the list can be compacted while it
      // is read.
      open[kept++] = j;
    }
    open.resize(kept);
    open.push_back(i);
  }
  return overlapping;
}

// Fixes the output order and moves the evidence out, leaving the tallies spent.
std::vector<GroupTimelineEvidence> finished_groups(std::vector<GroupTally>& groups) {
  std::ranges::sort(groups, [](const GroupTally& a, const GroupTally& b) {
    return std::tie(a.evidence.identity.attempt_id, a.evidence.identity.provider_speaker_id) <
           std::tie(b.evidence.identity.attempt_id, b.evidence.identity.provider_speaker_id);
  });
  std::vector<GroupTimelineEvidence> out;
  out.reserve(groups.size());
  for (auto& group : groups) {
    std::ranges::stable_sort(group.candidates, [](const GroupCandidate& a, const GroupCandidate& b) {
      if (a.support.supported_us != b.support.supported_us) return a.support.supported_us > b.support.supported_us;
      return std::tie(a.support.name, a.support.context) < std::tie(b.support.name, b.support.context);
    });
    for (auto& candidate : group.candidates) group.evidence.candidates.push_back(std::move(candidate.support));
    out.push_back(std::move(group.evidence));
  }
  return out;
}

}  // namespace

std::expected<std::vector<GroupTimelineEvidence>, FallbackReason> collect_group_timeline_evidence(
    const std::vector<WordRecord>& words, const std::vector<RosterSpan>& spans, bool share_contested) {
  WorkBudget budget;
  return collect_group_timeline_evidence(words, spans, share_contested, budget);
}

// Sorts words and spans by index, marks overlapping words, then walks the words once in time
// order, charging each word's new time to its group.
std::expected<std::vector<GroupTimelineEvidence>, FallbackReason> collect_group_timeline_evidence(
    const std::vector<WordRecord>& words, const std::vector<RosterSpan>& spans, bool share_contested, WorkBudget& budget) {
  if (spans.size() > kMaximumTimelineSpans || words.size() > kMaximumTimelineWords) {
    return std::unexpected(Reason::ResolverResourceLimit);
  }
  std::vector<std::size_t> order(words.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
    return std::tie(words[a].start, words[a].end, words[a].ordinal) < std::tie(words[b].start, words[b].end, words[b].ordinal);
  });
  SpanSweep sweep{spans, share_contested, budget, std::vector<std::size_t>(spans.size()), {},
                  std::vector<std::int8_t>(spans.size(), 0)};
  std::iota(sweep.span_order.begin(), sweep.span_order.end(), std::size_t{0});
  std::ranges::stable_sort(sweep.span_order, [&](std::size_t a, std::size_t b) {
    return std::tie(spans[a].start, spans[a].end) < std::tie(spans[b].start, spans[b].end);
  });
  std::uint64_t maximum = 0;
  // Must follow span_order, since meeting_spans uses one position for both lists.
  for (std::size_t at : sweep.span_order) sweep.span_maximum.push_back(maximum = std::max(maximum, spans[at].end));

  // Needs its own pass before the tally, because a word can be marked by one that comes later.
  auto overlapping = overlapping_words(words, order, budget);
  if (!overlapping) return std::unexpected(overlapping.error());
  std::vector<GroupTally> groups;
  std::map<std::pair<std::string_view, std::string_view>, std::size_t> group_of;
  std::uint64_t turn = 0;
  std::size_t current = 0;  // the group of the word in hand
  for (std::size_t i = 0; i < order.size(); ++i) {
    const WordRecord& word = words[order[i]];
    if (!budget.spend()) return std::unexpected(Reason::ResolverResourceLimit);
    if (word.start > word.end) return std::unexpected(Reason::InvalidWords);
    if (i > 0) {
      const WordRecord& previous = words[order[i - 1]];
      // The subtraction is unsigned, so overlapping words are given a pause of 0 instead of a
      // wrapped one.
      const std::uint64_t pause = word.start > previous.end ? word.start - previous.end : 0;
      // Turns are numbered across all groups: speakers A, B, A give 0, 1, 2, which is two turns
      // for A. A pause of exactly 1,500,000 stays in the turn; 1,500,001 starts another.
      if (!same_speaker_identity(previous.identity, word.identity) || pause > kTurnPauseUs) ++turn;
    }
    // Words come in runs of one speaker: the previous word's group is looked up only on a change.
    if (i == 0 || !same_speaker_identity(words[order[i - 1]].identity, word.identity)) {
      // groups.size() is the index the new group is about to take. The group exists from its first
      // word on, even if that word adds no time.
      auto [slot, created] = group_of.try_emplace({word.identity.attempt_id, word.identity.provider_speaker_id}, groups.size());
      if (created) groups.push_back({{word.identity, {}, 0, 0, 0, {}}, {}, 0});
      current = slot->second;
    }
    // Taken only after the possible push_back, which may move the vector's elements.
    GroupTally& group = groups[current];
    // Time the group has already counted is not counted twice: with the cursor at 500, a word at
    // 400-700 adds only 500-700.
    const std::uint64_t u = std::max(word.start, group.cursor);
    group.cursor = std::max(group.cursor, word.end);
    if (u >= word.end) continue;
    // Without sharing, and short of saturation, this total equals the conflicting, unknown and
    // candidate times together.
    group.evidence.total_us = add_saturating(group.evidence.total_us, word.end - u);
    // One overlap makes all of the word's new time conflicting, even if only part of it is shared,
    // and the roster is not consulted.
    if ((*overlapping)[i]) {
      group.evidence.conflicting_us = add_saturating(group.evidence.conflicting_us, word.end - u);
      continue;
    }
    auto kept = meeting_spans(sweep, u, word.end);
    if (!kept) return std::unexpected(kept.error());
    auto gains = segment_gains(sweep, group, *kept, u, word.end);
    if (!gains) return std::unexpected(gains.error());
    if (auto credited = credit(group, word, turn, *gains); !credited) return std::unexpected(credited.error());
    if (groups.size() > kMaximumGroups) return std::unexpected(Reason::ResolverResourceLimit);
  }
  return finished_groups(groups);
}

}  // namespace quorvil::attribution
