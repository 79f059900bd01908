#include "core/net/websocket_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <nlohmann/json.hpp>

#include "core/join_handle.h"
#include "support/net_helpers.h"
#include "support/open_descriptors.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"
#include "support/test_certificate.h"

namespace quorvil::core::net {
namespace {

using namespace std::chrono_literals;
using testing::await_result;
using testing::PeerProcess;

WebSocketOptions options_with(const std::function<void(WebSocketOptions&)>& change) {
  WebSocketOptions options;
  change(options);
  return options;
}

// The entries the websocket peer recorded with the given event name.
std::vector<Json> recorded_events(const PeerProcess& peer, std::string_view event) {
  std::vector<Json> out;
  auto all = testing::fetch_json(peer.url("/__peer/requests"));
  if (!all) return out;
  for (const auto& entry : *all) {
    if (entry.value("event", "") == event) out.push_back(entry);
  }
  return out;
}

class WebSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto peer = PeerProcess::start("ws_peer.py");
    ASSERT_TRUE(peer) << peer.error().message;
    m_peer.emplace(std::move(*peer));
  }
  std::string url(std::string_view path) const { return m_peer->url(path, "ws"); }
  std::optional<PeerProcess> m_peer;
};

TEST_F(WebSocketTest, ExchangesTextAndBinaryAndSeesTheCloseCode) {
  std::string all_bytes;
  for (int i = 0; i < 256; ++i) all_bytes.push_back(static_cast<char>(i));
  auto run = [&]() -> Task<Result<std::vector<WebSocketMessage>>> {
    WebSocketOptions options;
    options.headers.emplace_back("Authorization", "Bearer test-token");
    auto ws = co_await WebSocket::connect(url("/echo"), std::move(options));
    if (!ws) co_return std::unexpected(ws.error());
    std::vector<WebSocketMessage> got;
    const std::vector<std::pair<bool, std::string>> outgoing = {{false, "hello Zoë 会议"}, {true, all_bytes}};
    for (const auto& [binary, payload] : outgoing) {
      auto sent = binary ? co_await ws->send_binary(payload) : co_await ws->send_text(payload);
      if (!sent) co_return std::unexpected(sent.error());
      auto message = co_await ws->receive();
      if (!message) co_return std::unexpected(message.error());
      got.push_back(std::move(*message));
    }
    if (auto sent = co_await ws->send_text("close:4001:bye"); !sent) co_return std::unexpected(sent.error());
    auto closing = co_await ws->receive();
    if (!closing) co_return std::unexpected(closing.error());
    got.push_back(std::move(*closing));
    EXPECT_TRUE(co_await ws->close()) << "closing again is harmless";
    auto late = co_await ws->send_text("too late");
    EXPECT_FALSE(late);
    co_return got;
  };
  auto got = await_result(run());
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[0].kind, WebSocketFrame::Text);
  EXPECT_EQ((*got)[0].data, "hello Zoë 会议");
  EXPECT_EQ((*got)[1].kind, WebSocketFrame::Binary);
  EXPECT_EQ((*got)[1].data, all_bytes);
  EXPECT_EQ((*got)[2].kind, WebSocketFrame::Close);
  EXPECT_EQ((*got)[2].close_code, 4001);
  EXPECT_EQ((*got)[2].close_reason, "bye");

  auto opened = recorded_events(*m_peer, "open");
  ASSERT_EQ(opened.size(), 1u);
  bool saw_auth = false;
  for (const auto& header : opened[0]["headers"])
    saw_auth |= header[0] == "Authorization" && header[1] == "Bearer test-token";
  EXPECT_TRUE(saw_auth);
  auto binary = recorded_events(*m_peer, "binary");
  ASSERT_EQ(binary.size(), 1u);
  EXPECT_EQ(binary[0]["sha256"], testing::sha256_hex(all_bytes));
}

TEST_F(WebSocketTest, ClientCloseCodeReachesThePeer) {
  auto run = [&]() -> Task<Status> {
    auto ws = co_await WebSocket::connect(url("/echo"));
    if (!ws) co_return std::unexpected(ws.error());
    co_return co_await ws->close(4002, "done here");
  };
  auto closed = await_result(run());
  ASSERT_TRUE(closed) << closed.error().message;
  std::vector<Json> events;
  ASSERT_TRUE(testing::wait_until([&] { return !(events = recorded_events(*m_peer, "closed")).empty(); }));
  EXPECT_EQ(events[0]["code"], 4002);
  EXPECT_EQ(events[0]["reason"], "done here");
}

// No program started while the connection is open (by this one or by a library) inherits it.
TEST_F(WebSocketTest, TheConnectionIsClosedOnExec) {
  auto run = [&]() -> Task<Result<testing::PortSockets>> {
    auto ws = co_await WebSocket::connect(url("/echo"));
    if (!ws) co_return std::unexpected(ws.error());
    auto sockets = testing::sockets_on_port(m_peer->port());
    (void)co_await ws->close();
    co_return sockets;
  };
  auto sockets = await_result(run());
  ASSERT_TRUE(sockets) << sockets.error().message;
  EXPECT_EQ(sockets->reaching, (std::vector<bool>{true}));
}

TEST_F(WebSocketTest, PeerClosingAtOnceIsAMessageNotAnError) {
  auto run = [&]() -> Task<Result<WebSocketMessage>> {
    auto ws = co_await WebSocket::connect(url("/close/4003"));
    if (!ws) co_return std::unexpected(ws.error());
    co_return co_await ws->receive();
  };
  auto message = await_result(run());
  ASSERT_TRUE(message) << message.error().message;
  EXPECT_EQ(message->kind, WebSocketFrame::Close);
  EXPECT_EQ(message->close_code, 4003);
  EXPECT_EQ(message->close_reason, "peer closing");
}

TEST_F(WebSocketTest, PingsAreAnsweredBothWays) {
  auto run = [&]() -> Task<Result<std::pair<std::string, std::string>>> {
    auto ws = co_await WebSocket::connect(url("/ping"));
    if (!ws) co_return std::unexpected(ws.error());
    // The peer pings first and reports whether our automatic pong came back.
    auto report = co_await ws->receive();
    if (!report) co_return std::unexpected(report.error());
    auto pong = std::make_shared<std::string>("<none>");
    ws->on_pong([pong](std::string_view payload) { *pong = std::string(payload); });
    if (auto sent = co_await ws->ping("are you there"); !sent) co_return std::unexpected(sent.error());
    if (auto sent = co_await ws->send_text("after the ping"); !sent) co_return std::unexpected(sent.error());
    auto echo = co_await ws->receive();  // the pong precedes the echo on the wire
    if (!echo) co_return std::unexpected(echo.error());
    co_return std::pair{report->data, *pong};
  };
  auto result = await_result(run());
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->first, "pong:ok");
  EXPECT_EQ(result->second, "are you there");
}

TEST_F(WebSocketTest, MessageOverTheLimitEndsTheConnectionWith1009) {
  auto run = [&]() -> Task<Result<WebSocketMessage>> {
    // Options are named: a lambda inside a co_await expression trips a GCC 12 bug.
    auto options = options_with([](WebSocketOptions& o) { o.max_message_bytes = 1 << 20; });
    auto ws = co_await WebSocket::connect(url("/big/3000000"), std::move(options));
    if (!ws) co_return std::unexpected(ws.error());
    auto first = co_await ws->receive();
    auto again = co_await ws->receive();
    EXPECT_FALSE(again) << "the connection is over";
    co_return first;
  };
  auto message = await_result(run());
  ASSERT_FALSE(message);
  EXPECT_EQ(message.error().code, kErrorTooLarge) << message.error().message;
  std::vector<Json> events;
  ASSERT_TRUE(testing::wait_until([&] { return !(events = recorded_events(*m_peer, "closed")).empty(); }));
  EXPECT_EQ(events[0]["code"], 1009);
}

TEST_F(WebSocketTest, CancellationEndsAWaitingReceiveQuickly) {
  std::vector<std::chrono::steady_clock::duration> runs;
  for (int run = 0; run < 3; ++run) {
    CancelToken cancel;
    auto cancelled_at = std::make_shared<std::atomic<std::chrono::steady_clock::time_point>>();
    auto receive = [&]() -> Task<Result<WebSocketMessage>> {
      auto options = options_with([&](WebSocketOptions& o) { o.cancel = cancel; });
      auto ws = co_await WebSocket::connect(url("/silent"), std::move(options));
      if (!ws) co_return std::unexpected(ws.error());
      Runtime::global().spawn([](CancelToken token, auto at) -> Task<void> {
        co_await sleep_for(20ms);
        *at = std::chrono::steady_clock::now();
        token.cancel();
      }(cancel, cancelled_at));
      co_return co_await ws->receive();
    };
    auto message = await_result(receive());
    runs.push_back(std::chrono::steady_clock::now() - cancelled_at->load());
    ASSERT_FALSE(message);
    EXPECT_EQ(message.error().code, kErrorCancelled) << message.error().message;
  }
  testing::expect_quick(runs, 100ms);
}

// Aborting a task while its send ends on the connection's strand: the abort and the end
// cross on two threads, many times over (the address sanitizer sees a freed signal used).
TEST_F(WebSocketTest, AbortsThatCrossTheEndOfASendAreSafe) {
  auto connect = [&]() -> Task<Result<WebSocket>> { co_return co_await WebSocket::connect(url("/silent"), {}); };
  std::shared_ptr<WebSocket> socket;
  int aborted = 0, sent = 0;
  for (int run = 0; run < 400; ++run) {
    if (!socket) {
      auto opened = await_result(connect());
      ASSERT_TRUE(opened) << opened.error().message;
      socket = std::make_shared<WebSocket>(std::move(*opened));
    }
    auto send = [](std::shared_ptr<WebSocket> ws) -> Task<bool> {
      auto status = co_await ws->send_text("x");
      co_return status.has_value();
    };
    auto task = JoinHandle<bool>::spawn(send(socket));
    task.abort();
    ASSERT_TRUE(Runtime::global().block_on(task.wait_for(20s), 30s).value_or(false));
    const auto done = task.take_value();
    if (task.end() == TaskEnd::Completed && done && *done) {
      ++sent;
    } else {
      ++aborted;
      socket.reset();  // a cut-off send leaves the connection unusable
    }
  }
  EXPECT_EQ(sent + aborted, 400);
}

TEST_F(WebSocketTest, RefusedUpgradesAndBadAddressesAreErrors) {
  auto http_peer = PeerProcess::start("http_peer.py");
  ASSERT_TRUE(http_peer) << http_peer.error().message;
  auto refused = await_result(WebSocket::connect(http_peer->url("/echo", "ws")));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("refused the websocket upgrade with status 200"), std::string::npos)
      << refused.error().message;
  for (const char* bad : {"http://127.0.0.1:1/", "ws://", "ws://user@127.0.0.1:1/", "ws://127.0.0.1:99999/"}) {
    auto result = await_result(WebSocket::connect(bad));
    ASSERT_FALSE(result) << bad;
    EXPECT_EQ(result.error().code, kErrorInvalidRequest) << bad;
  }
  auto bad_header = await_result(WebSocket::connect(
      url("/echo"), options_with([](WebSocketOptions& o) { o.headers.emplace_back("X", "a\r\nb"); })));
  ASSERT_FALSE(bad_header);
  EXPECT_EQ(bad_header.error().code, kErrorInvalidRequest);
}

TEST(WebSocketFaultTest, SilentPeerHitsTheConnectTimeoutAndCancelStopsAConnect) {
  auto silent = PeerProcess::start("raw_peer.py", {"--silent"});
  ASSERT_TRUE(silent) << silent.error().message;
  auto started = std::chrono::steady_clock::now();
  auto timed_out = await_result(
      WebSocket::connect(silent->url("/", "ws"), options_with([](WebSocketOptions& o) { o.connect_timeout = 300ms; })));
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().code, kErrorTimeout) << timed_out.error().message;
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);

  std::vector<std::chrono::steady_clock::duration> runs;
  for (int run = 0; run < 3; ++run) {
    CancelToken cancel;
    std::promise<Result<WebSocket>> done;
    auto finished = done.get_future();
    Runtime::global().spawn(
        [](std::string url, CancelToken cancel, std::promise<Result<WebSocket>> done) -> Task<void> {
          WebSocketOptions options;
          options.cancel = cancel;
          done.set_value(co_await WebSocket::connect(std::move(url), std::move(options)));
        }(silent->url("/", "ws"), cancel, std::move(done)));
    auto cancelled_at = std::chrono::steady_clock::now();
    cancel.cancel();
    ASSERT_EQ(finished.wait_for(5s), std::future_status::ready);
    runs.push_back(std::chrono::steady_clock::now() - cancelled_at);
    auto cancelled = finished.get();
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().code, kErrorCancelled) << cancelled.error().message;
  }
  testing::expect_quick(runs, 100ms);
}

TEST(WebSocketTlsTest, SelfSignedPeerIsRefusedUnlessItsCaIsTrusted) {
  testing::TempDir dir;
  auto certificate = testing::make_self_signed_certificate(dir.path());
  ASSERT_TRUE(certificate) << certificate.error().message;
  auto peer = PeerProcess::start(
      "ws_peer.py", {"--tls-cert", certificate->certificate.string(), "--tls-key", certificate->key.string()});
  ASSERT_TRUE(peer) << peer.error().message;
  const auto url = peer->url("/echo", "wss");

  auto refused = await_result(WebSocket::connect(url));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, kErrorTls) << refused.error().message;

  auto run = [&]() -> Task<Result<std::string>> {
    auto options = options_with([&](WebSocketOptions& o) { o.extra_ca_file = certificate->certificate; });
    auto ws = co_await WebSocket::connect(url, std::move(options));
    if (!ws) co_return std::unexpected(ws.error());
    if (auto sent = co_await ws->send_text("over tls"); !sent) co_return std::unexpected(sent.error());
    auto message = co_await ws->receive();
    if (!message) co_return std::unexpected(message.error());
    if (auto closed = co_await ws->close(); !closed) co_return std::unexpected(closed.error());
    co_return message->data;
  };
  auto echoed = await_result(run());
  ASSERT_TRUE(echoed) << echoed.error().message;
  EXPECT_EQ(*echoed, "over tls");
}

}  // namespace
}  // namespace quorvil::core::net
