/*
 * Feeds text to SseDecoder and compares the events that come out, covering framing, text encoding,
 * size limits and speed. A table of streams with their expected events is run whole, split in two
 * at every position and byte by byte, since the result must not depend on how the input is cut.
 * The remaining tests keep one decoder over several feed() calls, because partial input, pending
 * errors and skipping all carry over from one call to the next.
 */
#include "core/net/sse.h"

#include <gtest/gtest.h>

namespace quorvil::core::net {
namespace {

struct FramingCase {
  const char* name;
  std::string stream;
  std::vector<SseEvent> events;
};

// GoogleTest finds this overload by its name and uses it to show the parameter, so failures print
// the case's title and not a dump of the struct.
void PrintTo(const FramingCase& c, std::ostream* out) { *out << c.name; }

SseEvent data_only(std::string data) { return SseEvent{std::nullopt, std::move(data)}; }
SseEvent named(std::string name, std::string data) { return SseEvent{std::move(name), std::move(data)}; }

const std::vector<FramingCase>& framing_cases() {
  // The cases are built on the first call and live until the program ends, so the returned
  // reference stays valid. An empty event list means the stream must decode without error and
  // yield nothing.
  static const std::vector<FramingCase> cases = {
      {"one data line", "data: a\n\n", {data_only("a")}},
      {"name and JSON with CRLF",
       "event: message\r\ndata: {\"type\":\"x\",\"n\":1}\r\n\r\n",
       {named("message", "{\"type\":\"x\",\"n\":1}")}},
      {"two data lines joined", "data: one\ndata: two\n\n", {data_only("one\ntwo")}},
      {"surrounding spaces removed", "data:    spaced out   \n\n", {data_only("spaced out")}},
      {"unicode white space removed", "data:\u00a0\u3000x y\u2003\t\n\n", {data_only("x y")}},
      {"comment only", ": keep-alive\n\n", {}},
      {"name only", "event: lonely\n\n", {}},
      {"two events in order", "data: a\n\nevent: e\ndata: b\n\n", {data_only("a"), named("e", "b")}},
      {"capital field name ignored", "Data: x\n\nEVENT: y\ndata: z\n\n", {data_only("z")}},
      {"space before colon ignored", "data : x\nevent : y\n\n", {}},
      {"other fields ignored", "id: 7\nretry: 100\nfoo: bar\ndata: kept\n\n", {data_only("kept")}},
      {"last name wins", "event: first\nevent:  second \ndata: x\n\n", {named("second", "x")}},
      {"empty data line", "data:\n\n", {data_only("")}},
      {"CRLF block then LF block", "data: a\r\n\r\ndata: b\n\n", {data_only("a"), data_only("b")}},
      {"LF then CRLF mixed end", "data: a\n\r\n\n", {data_only("a")}},
      {"multibyte text", "data: Zoë — 会议 🎙\n\n", {data_only("Zoë — 会议 🎙")}},
      {"unfinished tail stays", "data: a\n\ndata: b\n", {data_only("a")}},
      {"lone CR kept inside a line", "data: a\rb\n\n", {data_only("a\rb")}},
  };
  return cases;
}

// Events are gathered in the order of the chunks, so the result compares directly with that of a
// single feed.
Result<std::vector<SseEvent>> feed_all(SseDecoder& decoder, const std::vector<std::string_view>& chunks) {
  std::vector<SseEvent> all;
  for (auto chunk : chunks) {
    auto events = QV_TRY(decoder.feed(chunk));
    all.insert(all.end(), events.begin(), events.end());
  }
  return all;
}

class SseFramingTest : public ::testing::TestWithParam<FramingCase> {};

TEST_P(SseFramingTest, SameEventsWhateverTheChunkBoundaries) {
  const auto& c = GetParam();
  const std::string_view stream = c.stream;
  {
    SseDecoder decoder;
    auto events = feed_all(decoder, {stream});
    ASSERT_TRUE(events) << events.error().message;
    EXPECT_EQ(*events, c.events) << "whole";
  }
  // The bound is inclusive, so the first and last rounds feed an empty chunk. "data: a\n\n" has 9
  // bytes and gives 10 rounds. Each round needs a new decoder because some cases leave an
  // unfinished tail behind.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    SseDecoder decoder;
    auto events = feed_all(decoder, {stream.substr(0, cut), stream.substr(cut)});
    ASSERT_TRUE(events) << "cut at " << cut << ": " << events.error().message;
    EXPECT_EQ(*events, c.events) << "cut at " << cut;
  }
  SseDecoder decoder;
  std::vector<std::string_view> bytes;
  // The one-byte views point into the parameter's own string, which outlives the loop, so nothing
  // is copied.
  for (std::size_t i = 0; i < stream.size(); ++i) bytes.push_back(stream.substr(i, 1));
  auto events = feed_all(decoder, bytes);
  ASSERT_TRUE(events) << events.error().message;
  EXPECT_EQ(*events, c.events) << "byte by byte";
}

INSTANTIATE_TEST_SUITE_P(Cases, SseFramingTest, ::testing::ValuesIn(framing_cases()), [](const auto& info) {
  std::string name = info.param.name;
  for (auto& ch : name) {
    // Test names may hold only letters, digits and underscores, so "one data line" becomes
    // "one_data_line". Titles must stay distinct after this replacement.
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
});

TEST(SseDecoderTest, EventCompletesOnlyWhenItsSecondLineFeedArrives) {
  SseDecoder decoder;
  auto first = decoder.feed("data: a\n");
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->empty());
  auto second = decoder.feed("\n");
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, std::vector<SseEvent>{data_only("a")});
}

TEST(SseDecoderTest, InvalidUtf8DropsItsBlockAndKeepsWhatFollows) {
  SseDecoder decoder;
  // The error takes the place of this call's whole result, although a good block follows in the
  // same chunk. That block is kept and handed out by the next call, even one that feeds nothing.
  auto bad = decoder.feed("data: \xff\xfe\n\ndata: ok\n\n");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "invalid_utf8");
  auto next = decoder.feed("");
  ASSERT_TRUE(next) << next.error().message;
  EXPECT_EQ(*next, std::vector<SseEvent>{data_only("ok")});

  // A character split across chunks is not an encoding failure.
  SseDecoder split;
  // These are the first two bytes of a three-byte character; the third comes with the next chunk.
  // Encoding can therefore be judged only once the block is complete.
  auto head = split.feed("data: \xe4\xbc");
  ASSERT_TRUE(head);
  auto tail = split.feed("\x9a\n\n");
  ASSERT_TRUE(tail) << tail.error().message;
  EXPECT_EQ(*tail, std::vector<SseEvent>{data_only("\xe4\xbc\x9a")});
}

TEST(SseDecoderTest, OversizedEventFailsAndDecodingResumesAfterIt) {
  SseDecoder decoder(64);
  // The second block already holds 106 bytes against a limit of 64, but this call still returns
  // the finished event. The error is held back until the next one.
  auto first = decoder.feed("data: a\n\ndata: " + std::string(100, 'x'));
  ASSERT_TRUE(first) << "events before the oversized one come first";
  EXPECT_EQ(*first, std::vector<SseEvent>{data_only("a")});
  auto overflow = decoder.feed(std::string(10, 'x'));
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().message, "event_too_large");
  // The oversized text must be dropped when the error is reported, not kept while the rest of the
  // event is skipped.
  EXPECT_LT(decoder.buffered(), 8u);
  // The line feed ends the long line but not the event. Only the one that opens the next chunk
  // makes the blank line where decoding resumes.
  auto skipped = decoder.feed(std::string(1000, 'y') + "\n");
  ASSERT_TRUE(skipped);
  EXPECT_TRUE(skipped->empty());
  auto resumed = decoder.feed("\ndata: after\n\n");
  ASSERT_TRUE(resumed) << resumed.error().message;
  EXPECT_EQ(*resumed, std::vector<SseEvent>{data_only("after")});

  // An oversized event that arrives complete in one chunk is refused the same way.
  SseDecoder whole(64);
  auto refused = whole.feed("data: " + std::string(100, 'x') + "\n\ndata: next\n\n");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "event_too_large");
  auto next = whole.feed("");
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, std::vector<SseEvent>{data_only("next")});
}

TEST(SseDecoderTest, LongEventInSmallChunksIsNotRescannedFromTheStart) {
  // 4 MiB in 1 KiB chunks: scanning the whole buffer on every call would take seconds.
  SseDecoder decoder;
  ASSERT_TRUE(decoder.feed("data: "));
  const std::string chunk(1024, 'z');
  // 4096 chunks of 1024 bytes make 4 MiB on one line, so this also needs the default size limit to
  // lie above that.
  for (int i = 0; i < 4096; ++i) ASSERT_TRUE(decoder.feed(chunk));
  auto done = decoder.feed("\n\n");
  ASSERT_TRUE(done);
  ASSERT_EQ(done->size(), 1u);
  EXPECT_EQ((*done)[0].data.size(), 4u << 20);
}

}  // namespace
}  // namespace quorvil::core::net
