// The queue of spoken lines: merging, trimming with the dropped words kept, the 1.5 s pace
// on a clock the test moves, its summary, the rolling dialogue, and the frame lookup in the
// capture history.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "visual/commit_fixture.h"
#include "visual/speech_queue.h"

namespace quorvil::visual {
namespace {

using namespace std::chrono_literals;
using fixtures::frame_of;

// Tests give neighbouring lines different letters where the merged or trimmed text must show which
// line each part came from.
SpeechQueueItem line(std::string id, std::size_t chars, std::uint64_t end_ms, char letter = 'a') {
  return {std::move(id), std::string(chars, letter), end_ms};
}

TEST(SpeechQueueTest, LinesCloseTogetherMergeWithinTheirLength) {
  SpeechQueue queue;
  enqueue_speech_item(queue, line("l1", 400, 10'000, 'a'));
  enqueue_speech_item(queue, line("l2", 500, 11'200, 'b'));
  ASSERT_EQ(queue.items.size(), 1u);
  // The gap is 1,200 ms and the length 400 + 1 + 500 = 901, the 1 being the line break. The merged
  // item takes the id and the end time of the later line.
  EXPECT_EQ(queue.items[0], (SpeechQueueItem{"l2", std::string(400, 'a') + "\n" + std::string(500, 'b'), 11'200}));

  // 901 + 200 + 1 characters would not fit: a new item, though within 1.5 s.
  enqueue_speech_item(queue, line("l3", 200, 12'000));
  ASSERT_EQ(queue.items.size(), 2u);
  EXPECT_EQ(queue.items[1].transcript_id, "l3");

  // Exactly 1,000 characters and 1.5 s merge; a line out of order counts as no gap.
  enqueue_speech_item(queue, line("l4", 799, 13'500));
  // The lengths add up to 200 + 1 + 799 = 1,000 and the gap is 13,500 - 12,000 = 1,500 ms, so both
  // limits are inclusive.
  ASSERT_EQ(queue.items.size(), 2u);
  EXPECT_EQ(queue.items[1].text.size(), 1000u);
  enqueue_speech_item(queue, line("l5", 1, 13'000));
  // The line l5 ends before l4, so the gap does not matter; it stays apart because 1,000 + 1 + 1
  // characters are too many.
  EXPECT_EQ(queue.items.size(), 3u);
  SpeechQueue late;
  enqueue_speech_item(late, line("m1", 3, 20'000));
  enqueue_speech_item(late, line("m2", 3, 15'000));
  ASSERT_EQ(late.items.size(), 1u);
  // The end time moves back to that of the line that came last. The next step relies on it: 16,501
  // is 1,501 ms after 15,000, whereas measured from 20,000 it would count as out of order and
  // merge.
  EXPECT_EQ(late.items[0].speech_end_ms, 15'000u);
  // Longer gaps never merge.
  enqueue_speech_item(late, line("m3", 3, 16'501));
  EXPECT_EQ(late.items.size(), 2u);
}

TEST(SpeechQueueTest, TrimmingDropsTheOldestAndKeepsTheirWords) {
  SpeechQueue queue;
  // The lines end 2,000 ms apart, too far to merge, so the ninth goes over the limit of 8 items
  // and pushes out l0.
  for (int i = 0; i < 9; ++i) enqueue_speech_item(queue, {"l" + std::to_string(i), "words " + std::to_string(i), 2000u * i + 1});
  ASSERT_EQ(queue.items.size(), 8u);
  EXPECT_EQ(queue.items.front().transcript_id, "l1");
  EXPECT_EQ(queue.evicted_parts, 1u);
  EXPECT_EQ(queue.preserved_context, "\nwords 0");

  SpeechQueue spread;
  enqueue_speech_item(spread, line("old", 5, 1'000));
  enqueue_speech_item(spread, line("new", 5, 26'000));
  // Two items are far below the limit of 8, so here it is age that drops the older one, 25 s
  // behind the newest.
  ASSERT_EQ(spread.items.size(), 1u);
  EXPECT_EQ(spread.items[0].transcript_id, "new");
  EXPECT_EQ(spread.evicted_parts, 1u);

  // The kept words stay within 1,500 characters, the newest last.
  SpeechQueue flood;
  // At 30 s apart each line pushes out the one before it, leaving "d" queued and three dropped.
  for (int i = 0; i < 4; ++i) enqueue_speech_item(flood, line("f" + std::to_string(i), 900, 30'000u * i, char('a' + i)));
  EXPECT_EQ(flood.evicted_parts, 3u);
  ASSERT_EQ(flood.preserved_context.size(), 1500u);
  // Each dropped line adds a line break and 900 characters. The last 901 of the 1,500 kept are
  // therefore the whole of "c", and the 599 before them are the end of "b".
  EXPECT_EQ(flood.preserved_context.substr(1500 - 901), "\n" + std::string(900, 'c'));
  EXPECT_EQ(describe_speech_queue(flood, {})["preservedContextChars"], 1500);
}

TEST(SpeechQueueTest, OneLineLeavesEveryInterval) {
  // The time is passed in to each call, so the test can step through the pace without sleeping.
  const MonotonicTime start{};
  SpeechQueue queue;
  EXPECT_FALSE(pop_due_speech_item(queue, start));
  EXPECT_EQ(describe_speech_queue(queue, start)["nextSubmissionInMs"], nullptr);
  // Asking an empty queue must not start the interval, or the first line to arrive would be held
  // back for nothing.
  EXPECT_FALSE(queue.next_dispatch_at);

  enqueue_speech_item(queue, line("a", 3, 1'000));
  // The end is 8 s after the first line's, so the two stay separate. The word has 5 characters in
  // 6 bytes, which makes the queuedChars below 3 + 5 = 8.
  enqueue_speech_item(queue, {"b", "héllo", 9'000});
  EXPECT_EQ(describe_speech_queue(queue, start),
            (core::Json{{"queuedParts", 2},
                        {"maxQueuedParts", 8},
                        {"evictedParts", 0},
                        {"preservedContextChars", 0},
                        {"queuedChars", 8},
                        {"nextSubmissionInMs", 0},
                        {"minimumIntervalMs", 1500}}));
  EXPECT_EQ(pop_due_speech_item(queue, start)->transcript_id, "a");
  // Taking "a" at the start makes the next line due at 1,500 ms, so after one second nothing
  // leaves and 500 ms remain.
  EXPECT_FALSE(pop_due_speech_item(queue, start + 1s));
  EXPECT_EQ(describe_speech_queue(queue, start + 1s)["nextSubmissionInMs"], 500);
  // The line leaves at the exact moment it is due, and the next slot moves to 1.5 + 1.5 = 3 s.
  EXPECT_EQ(pop_due_speech_item(queue, start + 1500ms)->transcript_id, "b");
  EXPECT_EQ(*queue.next_dispatch_at, start + 3s);
}

TEST(SpeechQueueTest, DialogueKeepsTheNewestWords) {
  VisualContextSession session;
  append_preceding_dialogue(session, "");
  // Even an empty text adds its separator.
  EXPECT_EQ(session.dialogue, "\n");
  append_preceding_dialogue(session, std::string(1200, 'x'));
  // The new text is itself cut to 1,000 characters before it is added, although the dialogue has
  // room for all 1,200.
  EXPECT_EQ(session.dialogue, "\n\n" + std::string(1000, 'x'));
  append_preceding_dialogue(session, std::string(1000, 'y'));
  // The total stays at 1,500 characters: 499 + 1 + 1,000. The oldest are cut from the front.
  EXPECT_EQ(session.dialogue, std::string(499, 'x') + "\n" + std::string(1000, 'y'));
  // Characters, not bytes: "ü" is one.
  append_preceding_dialogue(session, "ünd");
  // The break and "ünd" are 4 characters, so 4 of the old "x" go, leaving 495; counting bytes
  // would remove 5.
  EXPECT_EQ(session.dialogue, std::string(495, 'x') + "\n" + std::string(1000, 'y') + "\nünd");
}

TEST(SpeechQueueTest, HistoricalFrameLookup) {
  constexpr std::uint64_t kTarget = 200'000;
  // The capture time doubles as the frame id, and having a raw image is what later tells these
  // frames from the compact ones.
  auto raw = [](std::uint64_t captured, std::uint64_t observed) {
    auto frame = frame_of({1}, captured, observed, captured);
    frame.raw_image = std::make_shared<RawImage>();
    return frame;
  };
  auto compact = [](std::uint64_t captured, std::uint64_t observed) { return frame_of({2}, captured, observed, captured); };
  struct Case {
    const char* name;
    std::deque<RingFrame> raw;
    std::deque<RingFrame> compact;
    std::optional<std::uint64_t> found;  // captured_at_ms of the frame found
  };
  // The compact frame wins if it was captured after the raw one was last seen: 190,000 against
  // 170,000 in the second case, but not against 195,000 in the third. In the first case the raw
  // frame is preferred in this way and then refused, as its last sighting is 100 s from the
  // target, and the compact frame is not tried instead. A distance of 90 s is accepted and 91 s is
  // not.
  const std::vector<Case> cases = {
      {"the newest raw frame seen 100 s after the target", {raw(kTarget - 5'000, kTarget + 100'000)},
       {compact(kTarget - 1'000, kTarget - 1'000)}, std::nullopt},
      {"a compact frame newer than the raw one's last sighting", {raw(kTarget - 40'000, kTarget - 30'000)},
       {compact(kTarget - 10'000, kTarget - 10'000)}, kTarget - 10'000},
      {"a raw frame still on screen over the compact one", {raw(kTarget - 40'000, kTarget - 5'000)},
       {compact(kTarget - 10'000, kTarget - 10'000)}, kTarget - 40'000},
      {"only frames after the target", {raw(kTarget + 1, kTarget + 1)}, {compact(kTarget + 5, kTarget + 5)},
       std::nullopt},
      {"a frame seen 90 s before the target", {}, {compact(kTarget - 95'000, kTarget - 90'000)}, kTarget - 95'000},
      {"a frame seen 91 s before the target", {raw(kTarget - 95'000, kTarget - 91'000)}, {}, std::nullopt},
      {"the newest raw frame of several", {raw(kTarget - 9'000, kTarget - 8'000), raw(kTarget - 3'000, kTarget - 2'000),
                                            raw(kTarget + 2'000, kTarget + 3'000)},
       {}, kTarget - 3'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto frame = find_historical_frame(c.raw, c.compact, kTarget);
    ASSERT_EQ(frame.has_value(), c.found.has_value());
    // The assertion above has made both sides agree, so an empty result here is the expected one.
    if (!frame) continue;
    EXPECT_EQ(frame->captured_at_ms, *c.found);
    // The raw image shows which ring the result came from, and its bytes must then match a frame
    // of that ring.
    const auto& ring = frame->raw_image ? c.raw : c.compact;
    EXPECT_TRUE(std::ranges::any_of(ring, [&](const RingFrame& f) { return f.bytes == frame->bytes; }));
  }
}

}  // namespace
}  // namespace quorvil::visual
