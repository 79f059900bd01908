// The speaker groups of one attempt laid against a roster timeline: each group's speech time,
// the time contested by another group or by several candidates, the time no roster span
// covers, and the named candidates with the time, words and turns the roster supports.
#pragma once

#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <vector>

#include "attribution/fallback_reason.h"
#include "attribution/roster_timeline.h"
#include "attribution/source_report.h"
#include "attribution/work_budget.h"
#include "storage/speaker_assignments.h"

namespace quorvil::attribution {

inline constexpr std::size_t kMaximumTimelineWords = 100'000;
inline constexpr std::size_t kMaximumTimelineSpans = 250'000;
inline constexpr std::size_t kMaximumGroups = 128;
inline constexpr std::size_t kMaximumCandidates = 128;
inline constexpr std::size_t kMaximumSupportingWords = 512;
inline constexpr std::size_t kMaximumSpanOrdinals = 512;
inline constexpr std::size_t kMaximumContextBytes = 1024;
inline constexpr std::uint64_t kTurnPauseUs = 1'500'000;

struct CandidateSupport {
  std::string name;
  std::string context;
  std::vector<storage::SupportingWord> supporting;  // at most 512
  std::uint64_t supported_us = 0;
  std::uint64_t supporting_turns = 0;
  bool operator==(const CandidateSupport&) const = default;
};

struct GroupTimelineEvidence {
  storage::SpeakerIdentity identity;
  std::vector<CandidateSupport> candidates;  // most support first, then by name and context
  std::uint64_t total_us = 0;
  std::uint64_t conflicting_us = 0;
  std::uint64_t unknown_us = 0;
  std::set<std::uint64_t> supported_words;
  bool operator==(const GroupTimelineEvidence&) const = default;
};

// One entry per group, ascending by identity; resolver_resource_limit past a cap or the
// budget, invalid_words for a word ending before it starts, invalid_journal for an unclean
// span that meets a word. Nothing partial on any of them.
std::expected<std::vector<GroupTimelineEvidence>, FallbackReason> collect_group_timeline_evidence(
    const std::vector<WordRecord>& words, const std::vector<RosterSpan>& spans, bool share_contested);
std::expected<std::vector<GroupTimelineEvidence>, FallbackReason> collect_group_timeline_evidence(
    const std::vector<WordRecord>& words, const std::vector<RosterSpan>& spans, bool share_contested, WorkBudget& budget);

}  // namespace quorvil::attribution
