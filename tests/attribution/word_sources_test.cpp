// The word-to-source attribution over a small in-memory journal: one second at 16 kHz in
// five spans of ten measured windows, and a roster scan every half second.
#include "attribution/source_report.h"

#include <gtest/gtest.h>

#include <functional>

namespace quorvil::attribution {
namespace word_sources_test {

using observation::FactsInput;
using observation::FactsSignal;
using observation::ParticipantActivity;

constexpr std::uint32_t kRate = 16000;
constexpr std::string_view kAttempt = "att";

enum class Side { Microphone, System, Silent };

FactsInput measured(bool active, std::uint32_t frames) {
  FactsInput input;
  input.kind = FactsInput::Kind::Measured;
  input.raw = {frames, active ? frames : 0, active ? 0.25 * frames : 0.0, active ? 0.5 : 0.0};
  return input;
}

JournalEvidence journal(Side side, bool microphone_disabled = false) {
  JournalEvidence out;
  for (std::uint64_t i = 0; i < 5; ++i) {
    const ClockInterval interval{1, 0, i * 200000, (i + 1) * 200000};
    out.spans.push_back({i * 3200, 3200, interval, interval});
    JournalSourceFacts facts{1, 320, false, false, std::nullopt, {}};
    for (std::uint32_t w = 0; w < 10; ++w) {
      observation::FactsWindow window;
      window.first_frame = w * 320;
      window.frames = 320;
      window.microphone = measured(side == Side::Microphone, 320);
      if (microphone_disabled) window.microphone = FactsInput{};
      if (microphone_disabled) window.microphone.kind = FactsInput::Kind::Disabled;
      window.loopback = measured(side == Side::System, 320);
      if (!microphone_disabled) window.microphone_after_processing = FactsSignal{320, 0, 0, 0};
      facts.windows.push_back(window);
    }
    out.facts.push_back(facts);
    out.uncertainty.push_back({"callback-clock-uncalibrated"});
  }
  for (std::uint64_t i = 0; i < 2; ++i) {
    observation::CompleteScan result;
    result.surface = 1;
    result.build = observation::MacBundleVersion{"24.1", std::nullopt};
    result.participants = {{"Ana", ParticipantActivity::Inactive, true, false},
                           {"Ben", ParticipantActivity::Active, false, false}};
    out.scans.push_back({result, 10 + i, 1, i * 500000, (i + 1) * 500000, 1});
  }
  return out;
}

WordRecord word(std::string speaker, std::uint64_t start, std::uint64_t end, std::uint64_t ordinal = 0) {
  return {{std::string(kAttempt), std::move(speaker)}, ordinal, start, end};
}

observation::CompleteScan& roster(JournalEvidence& evidence, std::size_t scan) {
  return std::get<observation::CompleteScan>(evidence.scans[scan].result);
}

struct Case {
  std::string name;
  std::function<JournalEvidence()> evidence;
  std::vector<WordRecord> words;
  std::string first_reason;          // of the first group's first word; "" for none
  std::optional<std::string> named;  // the first group's name
};

TEST(WordSourcesTest, EachWordIsDecidedOnlyWhereTheDigitalEvidenceIsExact) {
  const auto mic = [] { return journal(Side::Microphone); };
  const auto system_only = [] { return journal(Side::System, true); };
  const std::vector<Case> cases = {
      {"a microphone word of the user", mic, {word("s0", 100000, 300000)}, "", "Ana"},
      {"a system word of the one active remote", system_only, {word("s0", 100000, 300000)}, "", "Ben"},
      {"a word inside one frame covers it", mic, {word("s0", 100010, 100020)}, "", "Ana"},
      {"a word of no time on a frame boundary", mic, {word("s0", 62500, 62500)}, "empty_word_range", std::nullopt},
      // Both resolve to the user, so they compete; neither word overlaps the other.
      {"touching words of two speakers", mic, {word("s0", 100000, 200000), word("s1", 200000, 300000, 1)}, "",
       std::nullopt},
      {"1 µs of overlap", mic, {word("s0", 100000, 200001), word("s1", 200000, 300000, 1)}, "overlapping_words",
       std::nullopt},
      {"a disabled microphone and a silent loopback", [] { return journal(Side::Silent, true); },
       {word("s0", 100000, 300000)}, "digital_silence", std::nullopt},
      {"both inputs non-zero",
       [] {
         auto e = journal(Side::Microphone);
         e.facts[0]->windows[5].loopback = measured(true, 320);
         return e;
       },
       {word("s0", 50000, 150000)}, "both_inputs_nonzero_echo_or_overlap_unresolved", std::nullopt},
      {"a processed microphone with one non-zero sample",
       [] {
         auto e = journal(Side::System);
         e.facts[0]->windows[5].microphone_after_processing = FactsSignal{320, 1, 0.01, 0.1};
         return e;
       },
       {word("s0", 50000, 150000)}, "processed_microphone_nonzero", std::nullopt},
      {"facts of version 2 carry no processed microphone",
       [] {
         auto e = journal(Side::System);
         for (auto& facts : e.facts) {
           facts->version = 2;
           for (auto& w : facts->windows) {
             w.microphone = FactsInput{FactsInput::Kind::Power, {}, 320, 0.0};
             w.loopback = FactsInput{FactsInput::Kind::Power, {}, 320, 0.25};
             w.microphone_after_processing.reset();
           }
         }
         return e;
       },
       {word("s0", 50000, 150000)}, "processed_microphone_unavailable", std::nullopt},
      {"a resampled loopback under a microphone word",
       [] {
         auto e = journal(Side::Microphone);
         for (auto& span : e.spans) span.loopback->quality = 1;
         return e;
       },
       {word("s0", 50000, 150000)}, "source_alignment_uncertain", std::nullopt},
      {"a resampled loopback under a system word",
       [] {
         auto e = journal(Side::System, true);
         for (auto& span : e.spans) span.loopback->quality = 1;
         return e;
       },
       {word("s0", 50000, 150000)}, "source_clock_uncertain", std::nullopt},
      {"a word across two touching scans", mic, {word("s0", 400000, 600000)}, "", "Ana"},
      {"a word across scans a tick apart",
       [] {
         auto e = journal(Side::Microphone);
         e.scans[1].start += 1;
         return e;
       },
       {word("s0", 400000, 600000)}, "stale_or_changed_epoch_observation", std::nullopt},
      {"a participant called \"YOU\"",
       [] {
         auto e = journal(Side::Microphone);
         roster(e, 0).participants[1].name = " YOU ";
         return e;
       },
       {word("s0", 100000, 300000)}, "viewer_relative_name", std::nullopt},
      {"a gap under the word",
       [] {
         auto e = journal(Side::Microphone);
         e.gaps.push_back({250000, 250000});
         return e;
       },
       {word("s0", 100000, 300000)}, "observation_gap", std::nullopt},
      {"no spans", [] { return JournalEvidence{}; }, {word("s0", 100000, 300000)}, "source_coverage_gap", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto report = attribute_word_sources(kRate, c.words, c.evidence());
    ASSERT_FALSE(report.groups.empty());
    const auto& group = report.groups[0];
    ASSERT_FALSE(group.supports.empty());
    EXPECT_EQ(group.supports[0].reason.value_or(""), c.first_reason);
    EXPECT_EQ(group.name, c.named);
  }
}

TEST(WordSourcesTest, AResolvedGroupKnowsItsSourceAndItsWordsSupports) {
  const auto report = attribute_word_sources(kRate, {word("s0", 100000, 300000, 7)}, journal(Side::System, true));
  ASSERT_EQ(report.groups.size(), 1u);
  const auto& group = report.groups[0];
  EXPECT_EQ(group.system_source, true);
  const auto& support = group.supports[0];
  EXPECT_EQ(support.word_ordinal, 7u);
  EXPECT_EQ(support.first_frame, 1600u);
  EXPECT_EQ(support.end_frame, 4800u);
  EXPECT_EQ(support.input, SourceInput::System);
  EXPECT_EQ(support.observation_ordinals, std::vector<std::uint64_t>{10});
  EXPECT_EQ(support.capture_ticks, (std::pair<std::uint64_t, std::uint64_t>{100000, 300000}));
  EXPECT_EQ(support.windows.size(), 4u);
  EXPECT_EQ(support.omitted_windows, 6u);
  EXPECT_EQ(report.signal_interpretation, kSignalInterpretation);
}

TEST(WordSourcesTest, GroupsNamedAlikeCompeteAndTooManyGroupsNameNone) {
  auto evidence = journal(Side::Microphone);
  roster(evidence, 1).participants[0].name = "ana";
  auto report = attribute_word_sources(kRate, {word("s0", 100000, 300000), word("s1", 600000, 800000, 1)}, evidence);
  ASSERT_EQ(report.groups.size(), 2u);
  for (const auto& group : report.groups) {
    EXPECT_FALSE(group.name);
    EXPECT_EQ(group.reasons, std::vector<std::string>{"competing_groups"});
  }

  std::vector<WordRecord> words = {word("a", 100000, 300000)};
  for (int i = 0; i < 128; ++i) words.push_back(word("z" + std::to_string(i), 900000, 900000, 1 + i));
  report = attribute_word_sources(kRate, words, journal(Side::Microphone));
  EXPECT_EQ(report.groups.size(), 128u);
  EXPECT_EQ(report.omitted_groups, 1u);
  EXPECT_FALSE(report.groups[0].name);
  EXPECT_EQ(report.groups[0].reasons, std::vector<std::string>{"diagnostic_groups_truncated"});
}

TEST(WordSourcesTest, ASpentBudgetStopsTheRestOfTheWords) {
  const std::vector<WordRecord> words = {word("s0", 100000, 300000), word("s0", 400000, 450000, 1)};
  const auto report = attribute_word_sources(kRate, words, journal(Side::Microphone), 3);
  ASSERT_EQ(report.groups.size(), 1u);
  EXPECT_FALSE(report.groups[0].name);
  EXPECT_EQ(report.groups[0].supports[1].reason, "diagnostic_resource_limit");
}

}  // namespace word_sources_test
}  // namespace quorvil::attribution
