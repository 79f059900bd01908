// Reading the recorder's transcription events and arbitrating partial and final lines.
#include <gtest/gtest.h>

#include "recorder_sidecar/transcript_arbitration.h"

namespace quorvil::recorder_sidecar {
namespace {

// In milliseconds. It serves both as the arrival time handed to the functions under test and as
// the default event time of a line, so no result depends on the real clock.
constexpr std::int64_t kNow = 1'767'000'000'000;

TEST(ExtractTranscript, ReadsTheMembersAsTheRecorderSendsThem) {
  struct Case {
    const char* data;
    std::optional<ExtractedTranscript> expected;
  };
  // The size of a numeric timestamp decides its unit: 1767000000 is read as seconds and multiplied
  // by 1000, the 19-digit value as nanoseconds and cut to milliseconds, the 13-digit one is kept,
  // and 999999999 gives way to kNow. The text form honours its offset, so 03:04:05.5+01:00 becomes
  // 02:04:05.500 UTC. A flag that is not a boolean counts as absent, leaving a final input line,
  // and a "transcription" of the wrong type yields nothing even with a usable "text" beside it.
  const Case cases[] = {
      {R"({"transcription": "  hi there ", "isFinal": false, "timestamp": 1767000000, "isInput": false})",
       ExtractedTranscript{"hi there", "output", 1'767'000'000'000, false}},
      {R"({"text": "x", "is_final": "no", "timestamp": 1767000000123456789})",
       ExtractedTranscript{"x", "input", 1'767'000'000'123, true}},
      {R"({"text": "x", "timestamp": 1767000000123})", ExtractedTranscript{"x", "input", 1'767'000'000'123, true}},
      {R"({"text": "x", "timestamp": 999999999})", ExtractedTranscript{"x", "input", kNow, true}},
      {R"({"text": "x", "timestamp": "2026-01-02T03:04:05.5+01:00", "isInput": "yes"})",
       ExtractedTranscript{"x", "input", 1'767'319'445'500, true}},
      {R"({"transcription": 5, "text": "ignored"})", std::nullopt},
      {R"({"other": "x"})", std::nullopt},
      {R"(["x"])", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    auto got = extract_transcript(core::Json::parse(c.data), kNow);
    // Ends the test on a mismatch, since the comparisons below dereference both optionals.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(got->text, c.expected->text);
    EXPECT_EQ(got->device, c.expected->device);
    EXPECT_EQ(got->event_ms, c.expected->event_ms);
    EXPECT_EQ(got->is_final, c.expected->is_final);
  }
}

TEST(TextSimilarity, DiceAndContainmentOverCharacterPairs) {
  struct Case {
    const char* a;
    const char* b;
    double dice;
    double contain;
  };
  // Dice is twice the shared pairs over the pairs of both texts; containment is the shared pairs
  // over those of the shorter text. "ab" and "abc" share one pair of 1 and 2, giving 2/3 and 1/1.
  // "Hello!" scores 3 of 4 because the "!" forms no pair, a single character has no pair and
  // scores 0, and the Chinese row counts pairs of characters, not of bytes: 3 against 1.
  const Case cases[] = {
      {"hello", "hello", 1.0, 1.0},
      {"Hello!", "hello", 0.75, 0.75},  // case kept: "He" is not "he"
      {"night", "nacht", 0.25, 0.25},
      {"a", "abc", 0.0, 0.0},
      {"ab", "abc", 2.0 / 3.0, 1.0},
      {"你好世界", "你好", 0.5, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    auto [dice, contain] = text_similarity(c.a, c.b);
    EXPECT_NEAR(dice, c.dice, 1e-9);
    EXPECT_NEAR(contain, c.contain, 1e-9);
  }
}

// The start lies 5000 ms before kNow, so a line at kNow has position 5000 within the recording.
AudioManager recording(bool combined) {
  AudioManager s;
  s.recording = true;
  s.session_id = "session-1767000000";
  s.started_at_ms = kNow - 5000;
  s.combine_input_output_stream = combined;
  return s;
}

ExtractedTranscript line(const char* text, bool is_final, const char* device = "input", std::int64_t at = kNow) {
  return ExtractedTranscript{text, device, at, is_final};
}

// The calls share one state and build on each other: the partial opens the utterance, the final
// closes it under the same number, and the next line takes a new one.
TEST(ArbitrateTranscript, AnUtteranceSharesOneSeqUntilItsFinal) {
  AudioManager s = recording(false);
  auto partial = arbitrate_transcript(s, line("hello wor", false), kNow);
  auto final = arbitrate_transcript(s, line("hello world", true), kNow);
  auto next = arbitrate_transcript(s, line("next one", true, "input", kNow + 1), kNow);
  ASSERT_TRUE(partial && final && next);
  EXPECT_EQ(partial->seq, 1);
  EXPECT_FALSE(partial->is_final);
  EXPECT_EQ(final->seq, 1);
  EXPECT_EQ(next->seq, 2);
  EXPECT_TRUE(s.open_utterances.empty());
  EXPECT_TRUE(s.latest_partials.empty());
  // The same final again (time, text) is dropped by its key.
  EXPECT_FALSE(arbitrate_transcript(s, line("next one", true, "input", kNow + 1), kNow));
}

TEST(ArbitrateTranscript, CombinedModePromotesAndDropsAgainstTheLatestPartial) {
  AudioManager s = recording(true);
  ASSERT_TRUE(arbitrate_transcript(s, line("we will ship on monday morning", false), kNow));
  EXPECT_FALSE(arbitrate_transcript(s, line("we will ship on monday morning", false), kNow)) << "identical partial";
  // Neither dropped partial replaces the stored text or uses up a number, which the final below
  // relies on.
  EXPECT_FALSE(arbitrate_transcript(s, line("we will ship on mon", false), kNow)) << "shorter similar partial";
  auto final = arbitrate_transcript(s, line("we will ship on monday", true), kNow);
  ASSERT_TRUE(final);
  // The final was shorter than the partial before it, so the partial's fuller text is given out as
  // final and "morning" is not lost.
  EXPECT_EQ(final->text, "we will ship on monday morning");
  EXPECT_EQ(final->seq, 1);
  // A new utterance that repeats the last line within 20 s is a rollover duplicate.
  EXPECT_FALSE(arbitrate_transcript(s, line("we will ship on monday morning ok", false, "input", kNow + 3000), kNow));
}

TEST(ArbitrateTranscript, SeparateStreamsDropInputThatRepeatsRecentOutput) {
  AudioManager s = recording(false);
  ASSERT_TRUE(arbitrate_transcript(s, line("the quarterly numbers are up", true, "output", kNow), kNow));
  // The window runs on event times, as the arrival time stays kNow throughout: 10000 ms after the
  // output still counts as a repeat, 10001 ms does not.
  EXPECT_FALSE(arbitrate_transcript(s, line("the quarterly numbers are up", true, "input", kNow + 10000), kNow));
  EXPECT_TRUE(arbitrate_transcript(s, line("the quarterly numbers are up", true, "input", kNow + 10001), kNow));
}

TEST(ArbitrateTranscript, HiddenPartialsOpenNoUtterance) {
  AudioManager s = recording(false);
  s.emit_partials = false;
  EXPECT_FALSE(arbitrate_transcript(s, line("half", false), kNow));
  // A partial that is not emitted is still remembered for its device, with its offset from the
  // start of the recording as position.
  EXPECT_EQ(s.latest_partials.at("input"), (SidecarLine{5000, "half"}));
  auto a = arbitrate_transcript(s, line("one", true, "input", kNow), kNow);
  auto b = arbitrate_transcript(s, line("two", true, "input", kNow + 1), kNow);
  ASSERT_TRUE(a && b);
  // Compared with the first final instead of a fixed number: what matters is that the two finals
  // do not share an utterance.
  EXPECT_EQ(b->seq, a->seq + 1);
}

TEST(RecorderState, BoundsOfItsQueues) {
  AudioManager s;
  // Adds 1001 different keys, each reported as new; the last one pushes out the oldest, k0.
  for (int i = 0; i <= 1000; ++i) ASSERT_TRUE(s.add_recent_key("k" + std::to_string(i)));
  EXPECT_FALSE(s.recent_key_set.contains("k0"));
  // Queue and set must shrink together: a key left behind in the set would go on blocking its line
  // after leaving the queue.
  EXPECT_EQ(s.recent_keys.size(), s.recent_key_set.size());
  EXPECT_TRUE(s.add_recent_key("k0"));
  // One line more than the 5000 kept, numbered from 1, so position 1 is dropped and 2 becomes the
  // front.
  for (int i = 1; i <= 5001; ++i) s.push_realtime_line({i, "l"});
  ASSERT_EQ(s.realtime_lines.size(), 5000u);
  EXPECT_EQ(s.realtime_lines.front().position, 2);
  for (int i = 0; i < 25; ++i) s.push_recent_line({i, "r"});
  EXPECT_EQ(s.recent_lines.size(), 20u);
  // Of the events 0 to 24 the last 20 remain, 5 to 24.
  EXPECT_EQ(s.recent_lines.front().event_ms, 5);
}

}  // namespace
}  // namespace quorvil::recorder_sidecar
