/*
 * Covers the path from finalized words to stored speech: words are cut into pieces, the pieces
 * become segments with ids, and long segment text is cut into chunks. The ids are built from the
 * run, the times and the audio frames, so the tests compare them literally. Pieces without a
 * usable duration or frame range are the edge cases that decide whether a segment, or part of its
 * id, is left out.
 */
#include "live_transcription/speech_segments.h"
#include "support/timed_words.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvil::live_transcription {
namespace {

using testing::w;

capture::CaptureIdentity identity() { return {1, "m1", 1, "m1:run"}; }

TEST(FrameRange, GapsAllowedOverlapsAndMissingRangesNot) {
  EXPECT_EQ(words_frame_range({w("a", 0, 1, {{0, 10}}), w("b", 1, 2, {{10, 20}})}), (storage::AudioFrameRange{0, 20}));
  // Frames 10 to 15 belong to no word, and the range still spans them; below, an overlap of a
  // single frame is enough to give no range.
  EXPECT_EQ(words_frame_range({w("a", 0, 1, {{0, 10}}), w("b", 1, 2, {{15, 20}})}), (storage::AudioFrameRange{0, 20}));
  EXPECT_FALSE(words_frame_range({w("a", 0, 1, {{0, 10}}), w("b", 1, 2, {{9, 20}})}));
  EXPECT_FALSE(words_frame_range({w("a", 0, 1, {{0, 10}}), w("b", 1, 2)}));
  // A range that starts and ends at 5 holds no audio and counts as invalid.
  EXPECT_FALSE(words_frame_range({w("a", 0, 1, {{5, 5}})}));
  EXPECT_FALSE(words_frame_range({}));
}

TEST(SplitFinalWords, LongWordSentenceAndDuration) {
  // One word of 2500 characters is cut at 1000, 2000 and its end, and the pieces are numbered from
  // 0.
  auto pieces = split_final_words("p", {w(std::string(2500, 'x'), 0, 100)});
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].text.size(), 1000u);
  EXPECT_EQ(pieces[2].text.size(), 500u);
  EXPECT_EQ(pieces[2].id, "p:final:2");

  // The full stop after "Hi." comes too early to cut there, while the sentence of 22 characters
  // below ends its own piece.
  auto short_sentence = split_final_words("p", {w("Hi.", 0, 100), w(" more", 100, 200)});
  ASSERT_EQ(short_sentence.size(), 1u);
  auto long_sentence = split_final_words("p", {w("This sentence is long.", 0, 100), w(" More", 100, 200)});
  ASSERT_EQ(long_sentence.size(), 2u);
  EXPECT_EQ(long_sentence[0].end_ms, 100u);

  std::vector<TimedWord> words;
  // Words start one second apart, so fifteen of them end at 14900 ms and a sixteenth would end at
  // 15900. Forty words therefore give pieces of 15, 15 and 10.
  for (std::uint64_t i = 0; i < 40; ++i) words.push_back(w(" word", i * 1000, i * 1000 + 900));
  auto timed = split_final_words("p", words);
  ASSERT_EQ(timed.size(), 3u);
  EXPECT_EQ(timed[0].end_ms, 14900u);

  EXPECT_TRUE(split_final_words("p", {w("  ", 0, 1), w(" ", 1, 2)}).empty());
}

TEST(SpeechSegments, IdsCarryTimingAndLineage) {
  LiveTranscriptUpdate update{"Hello there", {w("Hello", 100, 400, {{10, 20}}), w(" there", 400, 900, {{20, 30}})}, true};
  auto segments = build_speech_segments(identity(), 7, update);
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0].id, "m1:run:7:speech:100:900:0:pcm16k:10:30");
  EXPECT_EQ(segments[0].end_ms, 900u);
  // The second word now overlaps the first, which ends at frame 20. The segment is kept, but its
  // id loses the frame part.
  update.words[1].audio_frames = storage::AudioFrameRange{15, 30};
  EXPECT_EQ(build_speech_segments(identity(), 7, update)[0].id, "m1:run:7:speech:100:900:0");
  update.is_final = false;
  EXPECT_TRUE(build_speech_segments(identity(), 7, update).empty());
}

TEST(SpeechSegments, SkippedPiecesKeepTheirIndex) {
  // The first sentence starts and ends at 500 ms and is skipped. The second piece keeps index 1,
  // so its id does not depend on whether the one before it was kept.
  LiveTranscriptUpdate update{"", {w("This sentence is long.", 500, 500), w(" Then more", 600, 900)}, true};
  auto segments = build_speech_segments(identity(), 1, update);
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0].id, "m1:run:1:speech:600:900:1");
}

TEST(SpeechSegments, PartsJsonAndChunks) {
  // The text has five characters in six bytes; the count is in characters.
  auto parts = speech_parts_json({SpeechSegment{"id", "héllo", 5}});
  EXPECT_EQ(parts.dump(), R"([{"chars":5,"id":"id","speechEndMs":5}])");
  EXPECT_EQ(speech_window_chunks({"s", std::string(1000, 'a'), 1}).size(), 1u);
  auto chunks = speech_window_chunks({"s", std::string(1001, 'a'), 1});
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[1].id, "s:chunk:1");
  EXPECT_EQ(chunks[1].text, "a");
}

}  // namespace
}  // namespace quorvil::live_transcription
