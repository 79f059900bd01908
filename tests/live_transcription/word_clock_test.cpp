/*
 * Tests how word times, which count from the start of a connection, are turned into capture times
 * and audio frames. Each span of sent audio ties a range of stream bytes to the capture time of
 * its end and to its first frame, and a word is placed by finding the spans its start and end fall
 * in. At 16 kHz with 16-bit samples one millisecond is 32 bytes or 16 frames, and the expected
 * numbers follow from that.
 */
#include "live_transcription/word_clock.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace quorvil::live_transcription {
namespace {

// Two chunks of 250 ms that end at 10250 and 10500; the second continues at frame 4000 unless a
// test breaks that.
std::deque<SentAudioSpan> two_spans(std::optional<std::uint64_t> second_frame = 4000) {
  return {SentAudioSpan{0, 8000, 10250, 0}, SentAudioSpan{8000, 16000, 10500, second_frame}};
}

TimedWord word(std::uint64_t start, std::uint64_t end) { return TimedWord{"w", start, end, std::nullopt}; }

TEST(WordClock, WorkedExampleMapsTimesAndFrames) {
  auto mapped = map_words_to_capture_clock({word(100, 300)}, two_spans(), {0, 16000, 0, 16000});
  // 100 ms lies in the first span, which began at 10000, giving 10100. 300 ms is 50 ms into the
  // second, which began at 10250, giving 10300. The frames are 100 * 16 and 300 * 16.
  ASSERT_EQ(mapped.size(), 1u);
  EXPECT_EQ(mapped[0].start_ms, 10100u);
  EXPECT_EQ(mapped[0].end_ms, 10300u);
  EXPECT_EQ(mapped[0].audio_frames, (storage::AudioFrameRange{1600, 4800}));
}

TEST(WordClock, FramesNeedContinuousLineage) {
  // One skipped frame, or an unknown one, means the audio between the two spans is not continuous.
  // The times can still be given, but a frame range cannot.
  for (auto second : {std::optional<std::uint64_t>(4001), std::optional<std::uint64_t>()}) {
    auto mapped = map_words_to_capture_clock({word(100, 300)}, two_spans(second), {0, 16000, 0, 16000});
    ASSERT_EQ(mapped.size(), 1u);
    EXPECT_EQ(mapped[0].start_ms, 10100u);
    EXPECT_EQ(mapped[0].end_ms, 10300u);
    EXPECT_FALSE(mapped[0].audio_frames);
  }
}

TEST(WordClock, AWordPastTheSentAudioDropsEveryWord) {
  testing::LogCapture logs;
  // 16000 bytes are 500 ms, and the second word ends at 600. The first word would fit, but a
  // partly mapped line is not returned.
  auto mapped = map_words_to_capture_clock({word(100, 300), word(300, 600)}, two_spans(), {0, 16000, 0, 16000});
  EXPECT_TRUE(mapped.empty());
  ASSERT_EQ(logs.count("[live_asr] finalized audio clock mapping"), 1u);
  const auto line = logs.matching("finalized audio clock mapping")[0].text;
  EXPECT_NE(line.find("mapped=false"), std::string::npos);
  EXPECT_NE(line.find("word_count=0"), std::string::npos);
}

TEST(WordClock, ZeroLengthWordOnASpanBorder) {
  // 250 ms is byte 8000, where one span ends and the next begins; both give 10250. A word without
  // length covers no frames.
  auto mapped = map_words_to_capture_clock({word(250, 250)}, two_spans(), {0, 16000, 0, 16000});
  ASSERT_EQ(mapped.size(), 1u);
  EXPECT_EQ(mapped[0].start_ms, 10250u);
  EXPECT_EQ(mapped[0].end_ms, 10250u);
  EXPECT_FALSE(mapped[0].audio_frames);
}

TEST(WordClock, ConnectionBaseShiftsIntoLaterSpans) {
  std::deque<SentAudioSpan> spans;
  for (std::uint64_t i = 0; i < 90; ++i) spans.push_back({i * 8000, (i + 1) * 8000, 1000 + 250 * (i + 1), i * 4000});
  // The word counts from the connection's own start at byte 640000, not from the first span, so
  // its first frame is 80 * 4000.
  auto mapped = map_words_to_capture_clock({word(0, 250)}, spans, {640000, 720000, 1, 400000});
  ASSERT_EQ(mapped.size(), 1u);
  // Stream offset 640,000 is the start of span 80, captured at 1000 + 250 * 81 ms.
  EXPECT_EQ(mapped[0].start_ms, 1000u + 250 * 81 - 250);
  EXPECT_EQ(mapped[0].end_ms, 1000u + 250 * 81);
  EXPECT_EQ(mapped[0].audio_frames, (storage::AudioFrameRange{320000, 324000}));
}

// A chunk delivered late carries a capture time later than the next chunk's start allows: a
// short word across that border ends where it starts, and the words around it are kept.
TEST(WordClock, AWordAcrossALateChunkBorderEndsWhereItStarts) {
  // The first span ends at 10280 and so starts at 10030, while the second starts at 10250: their
  // capture times overlap by 30 ms.
  const std::deque<SentAudioSpan> spans{SentAudioSpan{0, 8000, 10280, 0}, SentAudioSpan{8000, 16000, 10500, 4000}};
  auto mapped = map_words_to_capture_clock({word(100, 200), word(245, 255), word(300, 400)}, spans,
                                           {0, 16000, 0, 16000});
  ASSERT_EQ(mapped.size(), 3u);
  // The middle word starts at 10030 + 245 = 10275 and would end at 10250 + 5 = 10255, before its
  // start, so the end is raised to 10275.
  const std::uint64_t expected[3][2] = {{10130, 10230}, {10275, 10275}, {10300, 10400}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(mapped[i].start_ms, expected[i][0]) << i;
    EXPECT_EQ(mapped[i].end_ms, expected[i][1]) << i;
  }
  // Its frames are the audio it was heard in all the same.
  EXPECT_EQ(mapped[1].audio_frames, (storage::AudioFrameRange{3920, 4080}));
}

}  // namespace
}  // namespace quorvil::live_transcription
