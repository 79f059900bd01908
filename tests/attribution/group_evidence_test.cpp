// Speaker group evidence on a roster timeline: a table of small word and span layouts, the
// caps refused before any work, and a layout that spends the whole work budget.
#include "attribution/group_evidence.h"

#include <gtest/gtest.h>

#include "support/speaker_evidence_script.h"

namespace quorvil::attribution {
namespace group_evidence_test {
namespace {

// Every word carries the attempt id "att", so two words belong to the same group exactly when
// `group` matches. Times are in microseconds.
WordRecord word(std::string group, std::uint64_t start, std::uint64_t end, std::uint64_t ordinal) {
  return {{"att", std::move(group)}, ordinal, start, end};
}

// Builds a span with exactly one ordinal. Spans that need none or several are written out as plain
// aggregates in the tests below.
RosterSpan span(std::string name, std::uint64_t start, std::uint64_t end, std::uint64_t ordinal = 9,
                std::string context = "ctx") {
  return {std::move(name), std::move(context), {ordinal}, start, end};
}

// "A: total/conflicting/unknown Ben=supported/turns ..." for every group.
std::string summary_of(const std::vector<GroupTimelineEvidence>& groups) {
  // Groups and candidates are written in the order received and nothing is sorted here, so a row's
  // expected text pins the order of the result as well as its numbers. A group without candidates
  // ends after its three numbers, as in "A: 100/100/0".
  std::string out;
  for (const auto& group : groups) {
    if (!out.empty()) out += "; ";
    out += group.identity.provider_speaker_id + ": " + std::to_string(group.total_us) + "/" +
           std::to_string(group.conflicting_us) + "/" + std::to_string(group.unknown_us);
    for (const auto& candidate : group.candidates) {
      out += " " + candidate.name + "@" + candidate.context + "=" + std::to_string(candidate.supported_us) + "/" +
             std::to_string(candidate.supporting_turns);
    }
  }
  return out;
}

TEST(GroupTimelineEvidenceTest, EdgeCases) {
  struct Case {
    const char* name;
    std::vector<WordRecord> words;
    std::vector<RosterSpan> spans;
    bool share = false;
    std::string expected;
  };
  // The pause is measured from the end of one word to the start of the next: 1'500'100 - 100 is
  // exactly 1.5 s and keeps one turn, while one microsecond more gives two. Overlap within a group
  // is merged, so 0-100 and 50-150 total 150, not 200. Overlap between groups marks the whole of
  // both words as conflicting, not just the shared 50. With Ben from 40, a word over 0-100 splits
  // into 40 unknown and 60 supported.
  const Case cases[] = {
      {"a pause of exactly 1.5 s stays in the turn",
       {word("A", 0, 100, 0), word("A", 1'500'100, 1'500'200, 1)}, {span("Ben", 0, 2'000'000)}, false,
       "A: 200/0/0 Ben@ctx=200/1"},
      {"a pause of 1.5 s and 1 us opens a turn",
       {word("A", 0, 100, 0), word("A", 1'500'101, 1'500'201, 1)}, {span("Ben", 0, 2'000'000)}, false,
       "A: 200/0/0 Ben@ctx=200/2"},
      {"another group's word between opens a turn",
       {word("A", 0, 100, 0), word("B", 200, 300, 1), word("A", 400, 500, 2)}, {span("Ben", 0, 1000)}, false,
       "A: 200/0/0 Ben@ctx=200/2; B: 100/0/0 Ben@ctx=100/1"},
      {"overlapping words of two groups conflict for both",
       {word("A", 0, 100, 0), word("B", 50, 150, 1)}, {span("Ben", 0, 1000)}, false, "A: 100/100/0; B: 100/100/0"},
      {"overlapping words of one group count once",
       {word("A", 0, 100, 0), word("A", 50, 150, 1)}, {span("Ben", 0, 1000)}, false, "A: 150/0/0 Ben@ctx=150/1"},
      {"two candidates over one stretch conflict", {word("A", 0, 100, 0)}, {span("Ben", 0, 100), span("Cleo", 0, 100)},
       false, "A: 100/100/0"},
      {"shared, both candidates gain it", {word("A", 0, 100, 0)}, {span("Ben", 0, 100), span("Cleo", 0, 100)}, true,
       "A: 100/0/0 Ben@ctx=100/1 Cleo@ctx=100/1"},
      {"the part outside every span is unknown", {word("A", 0, 100, 0)}, {span("Ben", 40, 200)}, false,
       "A: 100/0/40 Ben@ctx=60/1"},
      {"equal support: name order, then context order",
       {word("A", 0, 100, 0), word("A", 200, 300, 1), word("A", 400, 500, 2)},
       {span("Cleo", 0, 100), span("Ben", 200, 300, 9, "y"), span("Ben", 400, 500, 9, "x")}, false,
       "A: 300/0/0 Ben@x=100/1 Ben@y=100/1 Cleo@ctx=100/1"},
      {"more support first", {word("A", 0, 100, 0), word("A", 200, 400, 1)}, {span("Ben", 0, 100), span("Cleo", 200, 400)},
       false, "A: 300/0/0 Cleo@ctx=200/1 Ben@ctx=100/1"},
      {"an unclean span that meets no word is never checked", {word("A", 0, 100, 0)},
       {span("Ben", 0, 100), span(" Ben", 500, 600)}, false, "A: 100/0/0 Ben@ctx=100/1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto groups = collect_group_timeline_evidence(c.words, c.spans, c.share);
    // The result must hold a value before it is dereferenced. A failure here leaves the whole
    // test, so the remaining rows do not run.
    ASSERT_TRUE(groups);
    EXPECT_EQ(summary_of(*groups), c.expected);
  }
}

TEST(GroupTimelineEvidenceTest, SupportingWordsKeepTheCoveringOrdinals) {
  // Ordinals 7 and 8 differ from the positions 0 and 1, so a result that reported indexes instead
  // of ordinals would fail.
  const std::vector<WordRecord> words = {word("A", 0, 100, 7), word("A", 300, 400, 8)};
  // The first two spans overlap at 50-60 and only together cover word 7, so its evidence must join
  // {5, 3} and {4} into the sorted list {3, 4, 5}. Word 8 meets the last span alone and keeps {2}.
  const std::vector<RosterSpan> spans = {{"Ben", "ctx", {5, 3}, 0, 60}, {"Ben", "ctx", {4}, 50, 100}, span("Ben", 300, 400, 2)};
  auto groups = collect_group_timeline_evidence(words, spans, false);
  ASSERT_TRUE(groups);
  // Both `at` calls throw when the group or the candidate is absent, which fails the test instead
  // of reading past the end.
  const auto& candidate = groups->at(0).candidates.at(0);
  EXPECT_EQ(candidate.supporting, (std::vector<storage::SupportingWord>{{7, {3, 4, 5}}, {8, {2}}}));
  EXPECT_EQ(groups->at(0).supported_words, (std::set<std::uint64_t>{7, 8}));
}

TEST(GroupTimelineEvidenceTest, RefusalsLeaveNothing) {
  struct Case {
    const char* name;
    std::vector<WordRecord> words;
    std::vector<RosterSpan> spans;
    FallbackReason reason;
  };
  std::vector<WordRecord> many_groups;
  // Each word lasts 5 us and starts 10 us after the one before, so no two overlap and the number
  // of groups is the only thing out of bounds. The last word ends at 1285, inside Ben's span of
  // 0-2000.
  for (std::uint64_t i = 0; i < 129; ++i) many_groups.push_back(word("g" + std::to_string(i), i * 10, i * 10 + 5, i));
  std::vector<RosterSpan> many_candidates;
  std::vector<WordRecord> one_group;
  for (std::uint64_t i = 0; i < 129; ++i) {
    // Span i covers exactly word i under a name of its own, so the single group A collects 129
    // different candidates.
    many_candidates.push_back(span("P" + std::to_string(i), i * 10, i * 10 + 5));
    one_group.push_back(word("A", i * 10, i * 10 + 5, i));
  }
  // Each row breaks one rule and keeps the rest of its input plain, so the reason can be traced to
  // that rule. The bad spans all lie over the word. That matters, because a span meeting no word
  // is not checked and would not be refused.
  const Case cases[] = {
      {"a word ending before it starts", {word("A", 100, 50, 0)}, {}, FallbackReason::InvalidWords},
      {"a span with an untrimmed name", {word("A", 0, 100, 0)}, {span(" Ben", 0, 100)}, FallbackReason::InvalidJournal},
      {"a span without ordinals", {word("A", 0, 100, 0)}, {{"Ben", "ctx", {}, 0, 100}}, FallbackReason::InvalidJournal},
      {"a span without context", {word("A", 0, 100, 0)}, {span("Ben", 0, 100, 1, "")}, FallbackReason::InvalidJournal},
      {"a context of 1025 bytes", {word("A", 0, 100, 0)}, {span("Ben", 0, 100, 1, std::string(1025, 'c'))},
       FallbackReason::InvalidJournal},
      {"129 groups", many_groups, {span("Ben", 0, 2000)}, FallbackReason::ResolverResourceLimit},
      {"129 candidates in one group", one_group, many_candidates, FallbackReason::ResolverResourceLimit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto groups = collect_group_timeline_evidence(c.words, c.spans, false);
    // `error()` may be read only once the result is known to hold no value.
    ASSERT_FALSE(groups);
    EXPECT_EQ(groups.error(), c.reason);
  }
  // Past the caps nothing is looked at: the budget is untouched.
  for (auto [words, spans] : {std::pair<std::size_t, std::size_t>{100'001, 0}, {0, 250'001}}) {
    WorkBudget budget;
    auto groups = collect_group_timeline_evidence(std::vector<WordRecord>(words), std::vector<RosterSpan>(spans), false,
                                                  budget);
    ASSERT_FALSE(groups);
    EXPECT_EQ(groups.error(), FallbackReason::ResolverResourceLimit);
    // An untouched budget shows that the sizes were compared before any unit was spent on the
    // default-built records.
    EXPECT_EQ(budget.left(), kMaximumWork);
  }
}

TEST(GroupTimelineEvidenceTest, SpendingTheWholeBudgetEndsWithTheLimit) {
  // 8,000 words of one group all sounding at once: 31,996,000 pairs examined, and the words.
  std::vector<WordRecord> words;
  // Word i starts at i and all end at 100'000'000, so each word overlaps every other one: 8,000 *
  // 7,999 / 2 = 31,996,000 pairs. Adding one unit per word brings the sum to 32,004,000.
  for (std::uint64_t i = 0; i < 8'000; ++i) words.push_back(word("A", i, 100'000'000, i));
  WorkBudget budget;
  auto groups = collect_group_timeline_evidence(words, {span("Ben", 0, 100'000'000)}, false, budget);
  ASSERT_FALSE(groups);
  EXPECT_EQ(groups.error(), FallbackReason::ResolverResourceLimit);
  // The refused request leaves exactly zero, not a remainder or a wrapped-around count.
  EXPECT_EQ(budget.left(), 0u);
}

TEST(GroupTimelineEvidenceTest, ScriptedMeetingOnItsPairedTimeline) {
  testing::SpeakerScript script;
  script.duration = 6'000'000;
  // The turns are 0.5 s apart and belong to different groups, so neither conflict nor a shared
  // turn is expected later.
  script.turns = {{"Ben", "spk_0", 0, 2'000'000, 8}, {"Cleo", "spk_1", 2'500'000, 4'000'000, 6}};
  const auto evidence = testing::script_evidence(script);
  auto timeline = build_roster_timeline(evidence, TimelineMode::PairedPolls, false, false);
  ASSERT_TRUE(timeline);
  // A "mix" capture whose microphone runs on a clock of its own maps through the loopback's alike.
  script.capture = observation::CaptureSource::Mix;
  script.separate_microphone_clock = true;
  const auto mixed = testing::script_evidence(script);
  // Guards the comparison below: if both captures had the same microphone interval, equal spans
  // would prove nothing about the separate clock.
  EXPECT_NE(mixed.clock->spans[1].microphone, evidence.clock->spans[1].microphone);
  auto mixed_timeline = build_roster_timeline(mixed, TimelineMode::PairedPolls, false, false);
  ASSERT_TRUE(mixed_timeline);
  // The roster spans must not depend on the microphone's clock, so both captures have to give
  // identical timelines.
  EXPECT_EQ(mixed_timeline->spans, timeline->spans);
  EXPECT_EQ(mixed_timeline->compatibility.begin()->second.capture_source, storage::CaptureSource::Mix);
  // Uses the words and the timeline of the first capture, taken before the script was changed to
  // the mix.
  auto groups = collect_group_timeline_evidence(evidence.words, timeline->spans, false);
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->size(), 2u);
  for (const auto& [group, name] : {std::pair{0, "Ben"}, {1, "Cleo"}}) {
    const auto& evidence_of = groups->at(static_cast<std::size_t>(group));
    ASSERT_EQ(evidence_of.candidates.size(), 1u);
    EXPECT_EQ(evidence_of.candidates[0].name, name);
    EXPECT_EQ(evidence_of.conflicting_us, 0u);
    EXPECT_GT(evidence_of.candidates[0].supported_us, 0u);
    // With one candidate and no conflict, each microsecond of the group is either supported or
    // unknown, so the two add up to the total. The exact split is left open.
    EXPECT_EQ(evidence_of.candidates[0].supported_us + evidence_of.unknown_us, evidence_of.total_us);
  }
}

}  // namespace
}  // namespace group_evidence_test
}  // namespace quorvil::attribution
