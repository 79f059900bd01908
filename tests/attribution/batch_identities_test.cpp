// The batch-timeline entry over scripted meetings: the whole record of a two-person meeting on
// one clock and on two, against reviewed files; an abstention from a timeline that cannot be
// built; and random scripts that must never name a group from a partial run.
#include <gtest/gtest.h>

#include <random>

#include "attribution/speaker_attribution.h"
#include "summary/attribution_policies.h"
#include "support/golden_text.h"
#include "support/speaker_evidence_script.h"

namespace quorvil::attribution {
namespace batch_identities_test {
namespace {

// Dana Li on the microphone, Sam Roe through the system output, roster scans every 500 ms.
testing::SpeakerScript two_person(bool two_clocks) {
  testing::SpeakerScript script;
  script.capture = observation::CaptureSource::Mix;
  script.separate_microphone_clock = two_clocks;
  script.duration = 12'000'000;
  script.self = "Dana Li";
  script.others = {"Sam Roe"};
  script.turns = {{"Dana Li", "spk_0", 500'000, 3'500'000, 8},
                  {"Sam Roe", "spk_1", 4'000'000, 7'500'000, 8},
                  {"Dana Li", "spk_0", 8'000'000, 9'500'000, 4},
                  {"Sam Roe", "spk_1", 10'000'000, 11'500'000, 4}};
  return script;
}

ArchiveClockEvidence two_clock_evidence() {
  auto evidence = testing::script_evidence(two_person(true));
  for (auto& flags : evidence.clock->uncertainty) flags.push_back("source-intervals-differ");
  return evidence;
}

TEST(BatchIdentitiesTest, TwoPersonMeetingOnOneClock) {
  const auto result = infer_batch_speaker_identities(testing::script_evidence(two_person(false)), 2);
  const auto text = speaker_attribution_json(result);
  EXPECT_EQ(text, testing::golden_text("speaker_attribution/batch_v2_one_clock.json", text));
  ASSERT_EQ(result.assignments.size(), 2u);
  EXPECT_EQ(result.assignments[0].name, "Dana Li");
  EXPECT_EQ(result.assignments[1].name, "Sam Roe");
  for (const auto& assignment : result.assignments) EXPECT_TRUE(summary::is_current_batch_timeline_binding(assignment));
}

// Every test runs in a process of its own: this one computes the record of the test above
// again and must give the same bytes.
TEST(BatchIdentitiesTest, TwoPersonMeetingAgainInAnotherProcess) {
  const auto text = speaker_attribution_json(infer_batch_speaker_identities(testing::script_evidence(two_person(false)), 2));
  EXPECT_EQ(text, testing::golden_text("speaker_attribution/batch_v2_one_clock.json", text));
}

TEST(BatchIdentitiesTest, TwoPersonMeetingOnTwoClocks) {
  const auto result = infer_batch_speaker_identities(two_clock_evidence(), 2);
  const auto text = speaker_attribution_json(result);
  EXPECT_EQ(text, testing::golden_text("speaker_attribution/batch_v2_two_clocks.json", text));
  // The microphone's words lie on its own clock, which no roster scan is on: no local proof.
  // The system output's clock is the observer's, so the timeline still names Sam.
  ASSERT_EQ(result.groups.size(), 2u);
  EXPECT_EQ(result.groups[0].reason, FallbackReason::InsufficientSupport);
  ASSERT_EQ(result.assignments.size(), 1u);
  EXPECT_EQ(result.assignments[0].name, "Sam Roe");
}

TEST(BatchIdentitiesTest, TimelineFailureAbstainsForEveryIdentityInByteOrder) {
  auto evidence = testing::script_evidence(two_person(false));
  evidence.clock.reset();
  for (const char* group : {"spk_b", "Spk", "spk_a", "spk"}) {
    evidence.words.push_back({{std::string(testing::kScriptAttempt), group}, 900, 100, 200});
  }
  for (int version = 0; version < 3; ++version) {
    const auto text = speaker_attribution_json(infer_batch_speaker_identities(evidence, version));
    EXPECT_EQ(text, testing::golden_text("speaker_attribution/batch_timeline_failure.json", text)) << version;
  }
}

// A random meeting: up to five speakers in up to twelve turns, some in gaps, on one or two
// clocks, with a random capture, layout and build, and now and then a span dropped.
ArchiveClockEvidence random_evidence(std::mt19937_64& random) {
  auto pick = [&](std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(random); };
  testing::SpeakerScript script;
  script.duration = 2'000'000 + pick(8) * 1'000'000;
  script.capture = static_cast<observation::CaptureSource>(pick(3));
  script.separate_microphone_clock = pick(2) == 0;
  script.layout = static_cast<observation::TeamsLayout>(pick(3));
  if (pick(4) == 0) script.build = observation::BuildUnavailable{};
  script.others = {"Ben", "Cleo", "ben", "Dee"};
  const std::vector<std::string> speakers = {"Ana", "Ben", "Cleo", "ben", "Dee"};
  for (std::uint64_t i = 0, turns = 1 + pick(12); i < turns; ++i) {
    const std::uint64_t start = pick(script.duration / 100'000) * 100'000;
    const std::uint64_t end = std::min(script.duration, start + 100'000 + pick(30) * 100'000);
    script.turns.push_back({speakers[pick(5)], "spk_" + std::to_string(pick(4)), start, end, 1 + pick(8)});
  }
  if (pick(3) == 0) script.gaps.push_back({pick(script.duration), pick(script.duration) + 400'000});
  auto evidence = testing::script_evidence(script);
  if (pick(4) == 0 && evidence.clock->spans.size() > 2) {
    const auto at = static_cast<std::ptrdiff_t>(pick(evidence.clock->spans.size()));
    evidence.clock->spans.erase(evidence.clock->spans.begin() + at);
    evidence.clock->facts.erase(evidence.clock->facts.begin() + at);
    evidence.clock->uncertainty.erase(evidence.clock->uncertainty.begin() + at);
    evidence.counts.spans = evidence.clock->spans.size();
  }
  return evidence;
}

void expect_sound(const SpeakerAttribution& result) {
  const bool limited =
      std::ranges::find(result.reasons, FallbackReason::ResolverResourceLimit) != result.reasons.end() ||
      std::ranges::any_of(result.groups, [](const GroupVerdict& group) {
        return !group.resolved() && group.reason == FallbackReason::ResolverResourceLimit;
      });
  std::size_t resolved = 0;
  for (const auto& group : result.groups) {
    if (!group.resolved()) continue;
    ++resolved;
    EXPECT_FALSE(limited);
    const auto& assignment = *group.assignment;
    const bool source = assignment.basis <= storage::AssignmentBasis::TeamsSourceInferenceV3;
    EXPECT_TRUE(source ? summary::is_current_source_inference_binding(assignment)
                       : summary::is_current_batch_timeline_binding(assignment))
        << assignment.name;
  }
  EXPECT_EQ(resolved, result.assignments.size());
  if (result.outcome == AttributionOutcome::Abstain) {
    EXPECT_EQ(result.reasons.size(), 1u);
  }
}

TEST(BatchIdentitiesTest, RandomScriptsNeverNameFromAPartialRun) {
  std::mt19937_64 random(20261220);
  for (int i = 0; i < 12; ++i) {
    const auto evidence = random_evidence(random);
    for (int version = 0; version < 3; ++version) {
      expect_sound(infer_batch_speaker_identities(evidence, version));
      expect_sound(infer_source_speaker_identities(evidence, version));
    }
  }
}

}  // namespace
}  // namespace batch_identities_test
}  // namespace quorvil::attribution
