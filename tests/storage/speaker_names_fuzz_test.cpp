// Seeded mutations of speaker names files in their several accepted forms: the reader ends
// every time, and whatever it accepts writes back, in either layout, to bytes that read equal.
#include <gtest/gtest.h>

#include "storage/speaker_names.h"
#include "summary/text_mutator.h"

namespace quorvil::storage {
namespace speaker_names_fuzz_test {
namespace {

// Shared evenly by the four seeds, which gives each 150 rounds.
constexpr int kRounds = 600;

// Combines several accepted spellings in one text: the build tag as index 3, the layout as a
// one-key object and plain strings elsewhere. The vision digest is left out.
constexpr std::string_view kAutomatic =
    R"({"kind":"automatic","name":"Ann","provenance":{"binding":{"attemptId":"a","accountId":7,"sessionId":"s",)"
    R"("captureRunId":"r","recordingGeneration":3,"sampleRate":48000,"channels":1,"frames":480000,"pcmSha256":"p",)"
    R"("journalSha256":"j","wordsSha256":"w"},"assignment":{"identity":{"attemptId":"a","providerSpeakerId":"b"},)"
    R"("name":"Ann","policyId":"teams-batch-timeline-v3","policyDigest":"d","compatibility":{"platform":"linux",)"
    R"("build":{"kind":3,"name":"quorvil-roster","version":"0.4"},"adapter":"ad","layout":{"compact":null},)"
    R"("selectorLocale":"en","captureSource":"mix","codecPath":"c","clockPaths":["callback","resampled"]},)"
    R"("supports":[{"wordOrdinal":4,"observationOrdinals":[1,2]}],"basis":"teams_batch_timeline_v3"}}})";

std::string file_of(std::string_view decision) {
  return R"({"schemaVersion":1,"revision":2,"assignments":[{"identity":{"attemptId":"a","providerSpeakerId":"b"},"decision":)" +
         std::string(decision) + "}]}";
}

TEST(SpeakerNamesFuzzTest, AcceptedMutationsWriteBackToEqualBytes) {
  const std::vector<std::string> seeds = {
      file_of(kAutomatic),
      file_of(R"(["manual","L\u00e9o \"Q\""])"),
      file_of(R"({"name":"x","kind":"unknown","extra":[1,{"a":null}]})"),
      R"([1,0,[[["a","b"],{"kind":"manual","name":"Ann"}],[["a","c"],["unknown"]]]])",
  };
  // Each seed must be accepted unchanged, or its mutations would start from a text that is already
  // broken.
  for (const auto& seed : seeds) ASSERT_TRUE(parse_speaker_names(seed)) << seed;
  // The fixed seed keeps the sequence of mutations the same from run to run.
  summary::testing::Mutator mutator(90211);
  int accepted = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::string text = mutator.mutate(seeds[static_cast<std::size_t>(round) % seeds.size()]);
    auto names = parse_speaker_names(text);
    if (!names) {
      // A refusal is a normal result here; it just has to say something.
      EXPECT_FALSE(names.error().message.empty());
      continue;
    }
    ++accepted;
    for (const auto& written : {serialize_speaker_names(*names), serialize_speaker_names_pretty(*names)}) {
      auto again = parse_speaker_names(written);
      ASSERT_TRUE(again) << text << "\n" << again.error().message;
      EXPECT_EQ(*again, *names) << text;
      // Compares compact text even when the pretty form was read back, so both layouts must lead
      // to the same bytes.
      EXPECT_EQ(serialize_speaker_names(*again), serialize_speaker_names(*names));
    }
  }
  // Fails if all 600 texts are accepted, as they would be if the mutator returned its seeds
  // unchanged.
  EXPECT_LT(accepted, kRounds);  // most mutations break a rule
}

}  // namespace
}  // namespace speaker_names_fuzz_test
}  // namespace quorvil::storage
