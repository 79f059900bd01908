// The word-to-source report: the words grouped by provider speaker, each group resolved to
// one input and one name only when all its words agree and none stopped.
#include <algorithm>
#include <map>
#include <set>

#include "attribution/source_report.h"
#include "attribution/word_windows.h"
#include "core/unicode_case.h"

namespace quorvil::attribution {
namespace {

using Identity = storage::SpeakerIdentity;

// The attempt is part of the key, so the same provider speaker id in two attempts makes two
// groups. This order is also the order of the report and decides which groups fall past its limit.
struct IdentityOrder {
  bool operator()(const Identity& a, const Identity& b) const {
    return std::tie(a.attempt_id, a.provider_speaker_id) < std::tie(b.attempt_id, b.provider_speaker_id);
  }
};

// Keeps each reason once, in the order first met.
void add_reason(SourceGroup& group, std::string_view reason) {
  if (std::ranges::find(group.reasons, reason) == group.reasons.end()) group.reasons.emplace_back(reason);
}

// What the words of one group have shown so far. It covers words whose supports are no longer
// stored, so close_group judges the group on all of them.
struct GroupState {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> clock;
  std::set<SourceInput> sides;
  std::set<std::string> names;
  std::optional<ObservationContext> previous_context;
  bool context_changed = false;
};

// Takes the support by value and moves it into the group at the end, so every field must be read
// before that.
void aggregate(SourceGroup& group, GroupState& state, WordSupport support) {
  if (support.reason) add_reason(group, *support.reason);
  if (support.observation_context) {
    // Compares with the preceding observed context, not the first, so a change from A to B and
    // back to A is still noticed. Words without a context are passed over.
    if (state.previous_context && *state.previous_context != *support.observation_context && !state.context_changed) {
      add_reason(group, "observation_context_changed_across_group");
      state.context_changed = true;
    }
    state.previous_context = support.observation_context;
  }
  if (support.capture_ticks) {
    auto [start, end] = *support.capture_ticks;
    if (!state.clock) {
      state.clock = support.capture_ticks;
    } else {
      // Widens one span around all the words: ticks 100 to 200 followed by 150 to 400 give 100 to
      // 400.
      state.clock->first = std::min(state.clock->first, start);
      state.clock->second = std::max(state.clock->second, end);
    }
  }
  if (support.input) state.sides.insert(*support.input);
  if (support.name) state.names.insert(*support.name);
  // Limits only the stored detail. Of 20 words, 16 are kept and 4 counted as omitted, but all 20
  // have already added their reasons, names and inputs.
  if (group.supports.size() < 16) {
    group.supports.push_back(std::move(support));
  } else {
    ++group.omitted_supports;
  }
}

void close_group(SourceGroup& group, GroupState& state, const GapIndex& gaps, Budget& budget) {
  if (state.clock) {
    // Tests the whole span from first to last word, pauses included, so a gap that touches no
    // single word can still stop the group. It must run before the naming below, which requires an
    // empty list of reasons.
    if (auto reason = gaps.overlapping(state.clock->first, state.clock->second, budget)) {
      add_reason(group, *reason == "observation_gap" ? "observation_gap_across_group" : "diagnostic_resource_limit");
    }
  }
  if (state.sides.size() > 1) add_reason(group, "source_conflicting_provider_group");
  if (state.names.size() >= 2) {
    add_reason(group, "conflicting_names");
  } else if (state.names.size() == 1 && group.reasons.empty() && state.sides.size() == 1) {
    group.name = *state.names.begin();
    group.system_source = *state.sides.begin() == SourceInput::System;
  }
}

// Withdraws the name and the input together, since the input is given only for a resolved group.
// The supports stay as they were.
void unname(SourceGroup& group, std::string_view reason) {
  add_reason(group, reason);
  group.name.reset();
  group.system_source.reset();
}

}  // namespace

SourceSignalReport attribute_word_sources(std::uint32_t sample_rate, const std::vector<WordRecord>& words,
                                          const JournalEvidence& journal, std::uint64_t budget_steps) {
  std::map<Identity, std::vector<const WordRecord*>, IdentityOrder> groups;
  for (const auto& word : words) groups[word.identity].push_back(&word);
  SourceSignalReport report;
  const WordIndex index(words);
  const GapIndex gaps(journal.gaps);
  // Shared by all groups, which draw on it in identity order.
  Budget budget(budget_steps);
  for (const auto& [identity, members] : groups) {
    if (report.groups.size() == kReportGroupLimit) {
      ++report.omitted_groups;
      continue;
    }
    SourceGroup group;
    group.identity = identity;
    GroupState state;
    for (const WordRecord* word : members) {
      aggregate(group, state, attribute_word(sample_rate, *word, index, journal, gaps, budget));
    }
    close_group(group, state, gaps, budget);
    report.groups.push_back(std::move(group));
  }
  // An omitted group might hold one of these names, so none can be shown to be unique. The early
  // return skips the contest below, which would find no names left.
  if (report.omitted_groups != 0) {
    for (auto& group : report.groups) {
      if (group.name) unname(group, "diagnostic_groups_truncated");
    }
    return report;
  }
  // Names compete only within one attempt and regardless of letter case: "Ann Lee" and "ann lee"
  // in the same attempt both lose, in two attempts both stay. All are counted before any is
  // withdrawn.
  std::map<std::pair<std::string, std::string>, int> resolved;
  for (const auto& group : report.groups) {
    if (group.name) ++resolved[{group.identity.attempt_id, core::to_lower_unicode(*group.name)}];
  }
  for (auto& group : report.groups) {
    if (group.name && resolved[{group.identity.attempt_id, core::to_lower_unicode(*group.name)}] >= 2) {
      unname(group, "competing_groups");
    }
  }
  return report;
}

}  // namespace quorvil::attribution
