// Server-sent events over the network: the streamed body of a real HTTP exchange fed through
// the decoder, with the peer cutting the stream at every byte.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "core/net/http_client.h"
#include "core/net/sse.h"
#include "support/net_helpers.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"

namespace quorvil::core::net {
namespace {

using namespace std::chrono_literals;
using testing::await_result;
using testing::PeerProcess;

// Five blocks give three events: "message" with its JSON, "one\ntwo" with the outer spaces
// removed, and "last". The comment and the block with only an id and a name yield none.
const std::string kStream =
    ": hello\n\n"
    "event: message\r\ndata: {\"type\":\"session.idle\",\"text\":\"Zoë 会议\"}\r\n\r\n"
    "data: one\ndata:   two  \n\n"
    "id: 3\nevent: only-name\n\n"
    "data: last\n\n";

// Decoding the text in one piece, without a network, gives the reference that both streamed reads
// are compared with.
std::vector<SseEvent> decode_whole(const std::string& text) {
  SseDecoder decoder;
  return decoder.feed(text).value();
}

// Reads the whole body of `request` through a decoder; `chunks` counts the pieces that came.
Task<Result<std::vector<SseEvent>>> read_events(std::shared_ptr<HttpClient> client, HttpRequest request,
                                                int* chunks = nullptr) {
  auto stream = co_await client->open_stream(std::move(request));
  if (!stream) co_return std::unexpected(stream.error());
  // One decoder serves the entire body, since an event or even a single character may be spread
  // over several pieces.
  SseDecoder decoder;
  std::vector<SseEvent> all;
  while (true) {
    auto chunk = co_await stream->next();
    if (!chunk) co_return std::unexpected(chunk.error());
    // A piece has three outcomes: an error, an empty optional for the regular end of the body, or
    // text. Whatever is still unfinished in the decoder at the end is dropped.
    if (!*chunk) break;
    if (chunks) ++*chunks;
    auto events = decoder.feed(**chunk);
    if (!events) co_return std::unexpected(events.error());
    all.insert(all.end(), events->begin(), events->end());
  }
  co_return all;
}

class SseStreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The directory and the peer process are shared by all tests of the suite. The script has to
    // be written before the peer starts, because its path is passed on the command line.
    s_dir = new testing::TempDir();
    // The keys under "streams" are the last part of the paths the tests request, such as
    // /stream/bytes. That one is sent a byte at a time with a short delay, while "open" sends one
    // event and then stays open.
    Json script = {{"streams",
                    {{"bytes", {{"text", kStream}, {"split", "byte"}, {"delay_ms", 1}}},
                     {"whole", {{"text", kStream}}},
                     {"open", {{"text", "data: first\n\n"}, {"hold_open", true}}}}}};
    testing::write_file(*s_dir / "script.json", to_compact_json(script));
    auto peer = PeerProcess::start("sse_peer.py", {"--script", (*s_dir / "script.json").string()});
    ASSERT_TRUE(peer) << peer.error().message;
    s_peer = new PeerProcess(std::move(*peer));
  }
  static void TearDownTestSuite() {
    // The peer goes first, so the directory with its script is still there for as long as the
    // process runs.
    delete s_peer;
    delete s_dir;
  }
  static HttpRequest get(std::string path) {
    HttpRequest request;
    request.url = s_peer->url(path);
    request.header("Accept", "text/event-stream");
    request.timeout = 0ms;
    return request;
  }
  static inline PeerProcess* s_peer = nullptr;
  static inline testing::TempDir* s_dir = nullptr;
};

TEST_F(SseStreamTest, StreamCutAtEveryByteGivesTheSameEvents) {
  auto client = HttpClient::build().value();
  const auto expected = decode_whole(kStream);
  ASSERT_EQ(expected.size(), 3u);
  EXPECT_EQ(expected[0].event, "message");

  auto whole = await_result(read_events(client, get("/stream/whole")));
  ASSERT_TRUE(whole) << whole.error().message;
  EXPECT_EQ(*whole, expected);
  int chunks = 0;
  auto bytes = await_result(read_events(client, get("/stream/bytes"), &chunks));
  ASSERT_TRUE(bytes) << bytes.error().message;
  EXPECT_EQ(*bytes, expected);
  // The network may merge neighbouring bytes, so the count is only a lower bound and not the
  // length of the text. It guards against the whole body arriving at once, which would prove
  // nothing about cuts.
  EXPECT_GT(chunks, 20) << "the peer's pieces should arrive apart";
}

TEST_F(SseStreamTest, HeadArrivesBeforeTheBodyEnds) {
  auto client = HttpClient::build().value();
  // The coroutine reaches client through the lambda object, so run must stay alive until
  // await_result has returned.
  auto run = [&]() -> Task<Result<std::string>> {
    auto stream = co_await client->open_stream(get("/stream/open"));
    if (!stream) co_return std::unexpected(stream.error());
    // Checks inside a coroutine have to be EXPECT, because a failing ASSERT uses a plain return,
    // which a coroutine may not contain.
    EXPECT_EQ(stream->status(), 200);
    EXPECT_EQ(find_header(stream->headers(), "content-type").value_or(""), "text/event-stream");
    auto first = co_await stream->next(5s);
    if (!first) co_return std::unexpected(first.error());
    // Nothing more comes: a bounded wait gives up and leaves the stream usable.
    auto idle = co_await stream->next(100ms);
    EXPECT_FALSE(idle);
    if (!idle) {
      EXPECT_EQ(idle.error().code, kErrorTimeout);
    }
    // A second timeout, and not an error of another kind left by the first, would show that
    // waiting again is possible; this line itself checks only that no piece arrives.
    auto again = co_await stream->next(50ms);
    EXPECT_FALSE(again);
    co_return first->value_or("<end>");
  };
  auto first = await_result(run());
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, "data: first\n\n");
}

TEST_F(SseStreamTest, CancellingAnOpenStreamEndsItQuickly) {
  auto client = HttpClient::build().value();
  std::vector<std::chrono::steady_clock::duration> runs;
  for (int run = 0; run < 3; ++run) {
    CancelToken cancel;
    auto request = get("/hold");
    request.cancel = cancel;
    // Shared ownership keeps the time stamp valid for both the spawned task and the test,
    // whichever finishes last, and the atomic allows them to use it from different threads.
    auto cancelled_at = std::make_shared<std::atomic<std::chrono::steady_clock::time_point>>();
    auto read = [&]() -> Task<Result<std::optional<std::string>>> {
      auto stream = co_await client->open_stream(std::move(request));
      if (!stream) co_return std::unexpected(stream.error());
      // The token and the pointer are passed as parameters because those are copied into the
      // coroutine's own frame. Captures would belong to the temporary lambda, which is gone before
      // the sleep ends.
      Runtime::global().spawn([](CancelToken token, auto at) -> Task<void> {
        // The delay gives the reader time to be waiting in next() when the cancel comes.
        co_await sleep_for(20ms);
        *at = std::chrono::steady_clock::now();
        token.cancel();
      }(cancel, cancelled_at));
      co_return co_await stream->next();
    };
    auto result = await_result(read());
    // Measured from just before the cancel, so neither connecting nor the 20 ms sleep counts
    // towards the limit.
    runs.push_back(std::chrono::steady_clock::now() - cancelled_at->load());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, kErrorCancelled);
  }
  testing::expect_quick(runs, 100ms);
}

TEST_F(SseStreamTest, LineOfMegabytesEndsTheExchangeWithAnError) {
  auto client = HttpClient::build().value();
  auto run = [&]() -> Task<Result<std::size_t>> {
    auto stream = co_await client->open_stream(get("/big/12000000"));
    if (!stream) co_return std::unexpected(stream.error());
    SseDecoder decoder;
    while (true) {
      auto chunk = co_await stream->next(20s);
      if (!chunk) co_return std::unexpected(chunk.error());
      // An ordinary end of the body gets its own message, so it cannot pass for the size error
      // that the test expects.
      if (!*chunk) co_return fail("the stream ended");
      auto events = decoder.feed(**chunk);
      if (!events) co_return std::unexpected(events.error());
      // Returning a count makes the result a success, which fails the test: the long line must
      // never come out as an event.
      if (!events->empty()) co_return events->size();
    }
  };
  auto result = await_result(run());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "event_too_large");
}

}  // namespace
}  // namespace quorvil::core::net
