// Frames read from a pipe: whole lines up to the bound, how the input ends (cleanly, inside a
// line, past the bound, or failing), whatever size the pieces come in; and seeded mutations of
// valid conversations read to an end by the frame, request and reply readers.
#include "roster_reader/frame_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "roster_reader/reader_protocol.h"
#include "summary/text_mutator.h"

namespace quorvil::roster_reader {
namespace frame_reader_test {

using Kind = FrameEvent::Kind;

// Every event the reader gives for `content` written into a pipe, up to the first that is not
// a line.
std::vector<FrameEvent> events_of(const std::string& content, std::size_t buffer_size, std::size_t limit) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  std::thread writer([&] {
    std::string_view rest = content;
    while (!rest.empty()) {
      const auto wrote = ::write(fds[1], rest.data(), std::min<std::size_t>(rest.size(), 1000));
      if (wrote <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(wrote));
    }
    ::close(fds[1]);
  });
  FrameReader reader(fds[0], buffer_size, limit);
  std::vector<FrameEvent> out;
  do {
    out.push_back(reader.next());
  } while (out.back().kind == Kind::Line);
  ::close(fds[0]);  // a writer still writing after an oversize line gets EPIPE
  writer.join();
  return out;
}

TEST(FrameReading, LinesAndEnds) {
  constexpr std::size_t kLimit = 262144;
  const std::string full(kLimit - 1, 'a');
  struct Case {
    std::string content;
    std::vector<std::size_t> line_sizes;
    Kind end;
  };
  const std::vector<Case> cases = {
      {"", {}, Kind::End},
      {"{}\n", {3}, Kind::End},
      {"{}\n[]\n\n", {3, 3, 1}, Kind::End},
      {"{}\n{", {3}, Kind::Truncated},
      {full + "\n", {kLimit}, Kind::End},
      {full + "\n" + full + "\n", {kLimit, kLimit}, Kind::End},
      {full + "a\n", {}, Kind::Oversize},
      {full + "a", {}, Kind::Truncated},
      {full + "aa", {}, Kind::Oversize},
      {"{}\n" + full + "ab\n{}\n", {3}, Kind::Oversize},
  };
  for (std::size_t buffer : {std::size_t{1}, std::size_t{7}, std::size_t{8192}}) {
    for (const auto& c : cases) {
      if (buffer == 1 && c.content.size() > 4096) continue;  // a byte a read: the short cases say it
      auto events = events_of(c.content, buffer, kLimit);
      ASSERT_FALSE(events.empty());
      EXPECT_EQ(events.back().kind, c.end) << c.content.size() << " bytes, buffer " << buffer;
      std::vector<std::size_t> sizes;
      for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        EXPECT_TRUE(events[i].line.ends_with('\n'));
        sizes.push_back(events[i].line.size());
      }
      EXPECT_EQ(sizes, c.line_sizes) << c.content.size() << " bytes, buffer " << buffer;
    }
  }
}

TEST(FrameReading, AFailedReadSaysWhy) {
  FrameReader reader(-1);
  auto event = reader.next();
  EXPECT_EQ(event.kind, Kind::ReadFailed);
  EXPECT_EQ(event.error, EBADF);
}

TEST(FrameReading, BytesBeyondTheLastFrameStayBuffered) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "{}\nxy", 5), 5);
  FrameReader reader(fds[0]);
  EXPECT_EQ(reader.next().line, "{}\n");
  EXPECT_EQ(reader.buffered(), 2u);
  ::close(fds[1]);
  EXPECT_EQ(reader.next().kind, Kind::Truncated);
  ::close(fds[0]);
}

// Mutated conversations: every frame the reader hands out is a whole line within the bound,
// and the protocol's readers give a value or an error for each.
TEST(ReaderProtocolFuzz, MutatedConversationsAreReadToAnEnd) {
  constexpr int kRounds = 400;
  constexpr std::size_t kSmallLimit = 160;
  const std::string token = "0123456789abcdef0123456789abcdef";
  const std::string conversation =
      R"({"version":1,"sequence":1,"token":")" + token +
      R"(","operation":"hello"})"
      "\n" +
      R"([1,2,")" + token +
      R"(",{"scan":null}])"
      "\n" +
      R"({"version":1,"sequence":2,"token":")" + token +
      R"(","response":{"kind":"progress","progress":{"stage":"window","index":1,"total":2,"rosters_found":0,"phase":"walking_tree"}}})"
      "\n" +
      R"({"version":1,"sequence":2,"token":")" + token +
      R"(","response":{"kind":"captured_scan","result":{"status":"complete","surface":1,"layout":"gallery",)"
      R"("build":{"kind":"linux_reader_version","name":"r","version":"1"},"participants":[{"name":"Ada",)"
      R"("activity":"active","isSelf":true,"handRaised":null}]},"diagnostic":{"state":"unavailable","reason":"x"}}})"
      "\n";
  summary::testing::Mutator mutator(20260);
  int refused = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::string text = mutator.mutate(conversation);
    const std::size_t limit = round % 2 ? kFrameByteLimit : kSmallLimit;
    for (const auto& event : events_of(text, 1 + mutator.pick(64), limit)) {
      if (event.kind != Kind::Line) continue;
      ASSERT_LE(event.line.size(), limit);
      ASSERT_TRUE(event.line.ends_with('\n'));
      auto request = read_request(event.line);
      auto reply = read_reply(event.line);
      if (!request && !reply) ++refused;
      if (reply) {
        auto again = encode_reader_message(*reply);
        ASSERT_TRUE(again);
        EXPECT_EQ(read_reply(*again).value(), *reply);
      }
    }
  }
  EXPECT_GT(refused, 0);
}

}  // namespace frame_reader_test
}  // namespace quorvil::roster_reader
