// The replay's speech: the schedule from word timings or line ends, and the text decisions the
// delivered speech queues.
#include "visual_commands/replay_speech.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace quorvil::visual_commands {
namespace {

using core::Json;

// Each line starts at 0, so only its end sets it apart in time.
storage::TranscriptLine speech_line(const std::string& id, std::uint64_t end_ms, const std::string& text) {
  storage::TranscriptLine made;
  made.id = id;
  made.timestamp = 0;
  made.end_timestamp = end_ms;
  made.text = text;
  return made;
}

// Word times are in seconds, while line ends and release times are in milliseconds.
Json word(const std::string& text, double start, double end, const std::string& speaker = "s0") {
  return {{"type", "word"}, {"text", text}, {"start", start}, {"end", end}, {"speaker_id", speaker}};
}
// A spacing names no speaker, so it cannot open a block for a new one.
Json spacing(double start, double end) { return {{"type", "spacing"}, {"text", " "}, {"start", start}, {"end", end}}; }

// An event of the word schedule: its text is appended to its block, and `final` marks the last
// piece of that block.
ReplaySpeechEvent piece(std::uint64_t block, const std::string& text, std::uint64_t release, bool final = false) {
  return {"replay-word-block:" + std::to_string(block), text, release, true, final};
}

TEST(ReplaySpeechScheduleTest, WordsAreReleasedAtTheirEndsInBlocksOfOneLineAndSpeaker) {
  // Line a ends at 3000 and line b at 6000, so "next", spoken from 3.5 s, belongs to b. It has the
  // same speaker as "you", which leaves the line change alone to separate them.
  const std::vector lines{speech_line("a", 3000, "Hello there you"), speech_line("b", 6000, "next")};
  // "late" ends before "there" but is listed after it; "you" is another speaker in line a.
  const Json words = Json::array({word("Hello", 0, 1.0004), spacing(1.0004, 1.125), {{"type", "audio_event"}},
                                  word("there", 1.125, 1.75), word("late", 1.25, 1.5), spacing(1.75, 2.0),
                                  word("you", 2.0, 2.5, "s1"), word("next", 3.5, 4.0, "s1")});
  const auto schedule = build_replay_speech_schedule(lines, words, 5000);
  EXPECT_EQ(schedule.delivery, kWordEndIncremental);
  EXPECT_EQ(schedule.warning, std::nullopt);
  // Ends are rounded up to whole milliseconds: 1.0004 s becomes 1001. Releases never go backwards,
  // so "late", ending at 1500, waits for the 1750 of "there" before it. The space released at 2000
  // closes block 0 because the speaker changes after it, and the audio event leaves no piece.
  const std::vector<ReplaySpeechEvent> expected{
      piece(0, "Hello", 1001),  piece(0, " ", 1125),      piece(0, "there", 1750),
      piece(0, "late", 1750),   piece(0, " ", 2000, true), piece(1, "you", 2500, true),
      piece(2, "next", 4000, true),
  };
  EXPECT_EQ(schedule.events, expected);
}

// One unusable element discards all the word timings, including the good ones beside it; nothing
// is scheduled partly from words and partly from lines.
TEST(ReplaySpeechScheduleTest, UnusableWordTimingsFallBackToLineEnds) {
  const std::vector lines{speech_line("a", 1500, "one"), speech_line("b", 2500, "two")};
  const Json missing_start = {{"type", "word"}, {"text", "x"}, {"end", 1.0}};
  struct Case {
    const char* name;
    Json words;
  };
  // With a video of 3000 ms the latest end allowed is 4.0 s, so 4.0001 is just past it.
  const Case cases[] = {
      {"no array", Json::object()},
      {"empty", Json::array()},
      {"only spacings", Json::array({spacing(0, 1)})},
      {"only other types", Json::array({{{"type", "audio_event"}}})},
      {"one element without start", Json::array({word("a", 0, 1), missing_start})},
      {"not an object", Json::array({word("a", 0, 1), 7})},
      {"negative start", Json::array({word("a", -0.5, 1)})},
      {"end before start", Json::array({word("a", 1, 0.5)})},
      {"end past the video", Json::array({word("a", 0, 4.0001)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto schedule = build_replay_speech_schedule(lines, c.words, 3000);
    EXPECT_EQ(schedule.delivery, kBatchFinalsAtSegmentEnd);
    EXPECT_EQ(schedule.warning, std::optional<std::string_view>(kWordTimingWarning));
    // In the fallback each line comes once, whole and final, under its own id at its end time, and
    // replaces text instead of appending to it.
    const std::vector<ReplaySpeechEvent> expected{{"a", "one", 1500, false, true}, {"b", "two", 2500, false, true}};
    EXPECT_EQ(schedule.events, expected);
  }
  // Minus zero is no negative start; an end at the video's length plus one second still fits.
  EXPECT_EQ(build_replay_speech_schedule(lines, Json::array({word("a", -0.0, 4.0)}), 3000).delivery,
            kWordEndIncremental);
}

// Transcript, tracker and queue carry over between the deliveries of a test, so each call builds
// on the text and decisions of those before it.
class ReplaySpeechDeliveryTest : public ::testing::Test {
 protected:
  // One time serves as the event's release and as both clock arguments, as if each piece were
  // delivered exactly when due.
  void deliver(const std::string& id, const std::string& text, std::uint64_t now_ms, bool append = true,
               bool final = false) {
    deliver_replay_speech({id, text, now_ms, append, final}, now_ms, now_ms, transcript, tracker, queue,
                          kWordEndIncremental, session);
  }

  testing::TempDir dir;
  // Uses `dir` in its initializer, so it has to be declared after it.
  visual::VisualContextSession session = visual::new_visual_capture_session(dir.path());
  ReplayTranscript transcript;
  TextDecisionTracker tracker;
  visual::SpeechQueue queue;
};

TEST_F(ReplaySpeechDeliveryTest, DecisionsComeAtSentenceEndsAfterPausesAndAtFinals) {
  deliver("b0", "Short.", 1000);  // a sentence end, but under 20 characters
  EXPECT_TRUE(queue.items.empty());
  deliver("b0", " This sentence is long", 2000);  // not yet 1.5 s since the line began
  EXPECT_TRUE(queue.items.empty());
  deliver("b0", " enough.", 2500);
  ASSERT_EQ(queue.items.size(), 1u);
  EXPECT_EQ(queue.items[0], (visual::SpeechQueueItem{"b0:visual:1", "Short. This sentence is long enough.", 2500}));
  // The pieces have 6, 22 and 8 characters, so the prefix of 36 covers the whole line and leaves
  // nothing undecided.
  EXPECT_EQ(tracker.decided_prefix, 36u);
  // A final that only adds white space decides nothing; nor does one that repeats the decided text.
  deliver("b0", "  ", 3000, true, true);
  // With append off this replaces the line's text instead of doubling it.
  deliver("b0", "Short. This sentence is long enough.", 4000, false, true);
  EXPECT_EQ(queue.items.size(), 1u);
  // A new line starts over with its own counter.
  deliver("b1", "Next", 20'000, true, true);
  ASSERT_EQ(queue.items.size(), 2u);
  EXPECT_EQ(queue.items[1], (visual::SpeechQueueItem{"b1:visual:1", "Next", 20'000}));
}

TEST_F(ReplaySpeechDeliveryTest, ALongTextWithoutSentenceEndsRepeatsItsLast200Characters) {
  const std::string first(250, 'a');
  deliver("b0", first, 0);
  // The empty piece adds no text and only moves the clock on, which is enough to bring a decision.
  deliver("b0", "", 8000);  // 8 s of 250 undecided characters
  ASSERT_EQ(queue.items.size(), 1u);
  EXPECT_EQ(queue.items[0].transcript_id, "b0:visual:1");
  // All 250 characters were queued, but the prefix stops at 250 - 200 = 50, so the next decision
  // repeats the last 200 as context.
  EXPECT_EQ(tracker.decided_prefix, 50u);
  deliver("b0", std::string(10, 'b'), 9000, true, true);
  // The queue merges the two (1 s apart, under 1,000 characters together).
  ASSERT_EQ(queue.items.size(), 1u);
  // The merged item takes the later id, and its texts are joined by a line break: 250 + 1 + 210 =
  // 461 characters.
  EXPECT_EQ(queue.items[0].transcript_id, "b0:visual:2");
  EXPECT_EQ(queue.items[0].text, first + "\n" + std::string(200, 'a') + std::string(10, 'b'));
}

TEST_F(ReplaySpeechDeliveryTest, ATextOver1000CharactersIsQueuedInPieces) {
  // 1,500 characters split into 1,000 and 500. Both pieces come from one decision, so they share
  // the counter 1 and differ only in the chunk number.
  deliver("b0", std::string(1500, 'x'), 0, false, true);
  ASSERT_EQ(queue.items.size(), 2u);
  EXPECT_EQ(queue.items[0].transcript_id, "b0:visual:1:chunk:0");
  EXPECT_EQ(queue.items[0].text.size(), 1000u);
  EXPECT_EQ(queue.items[1].transcript_id, "b0:visual:1:chunk:1");
}

}  // namespace
}  // namespace quorvil::visual_commands
