#include "core/net/http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/net/http_client.h"
#include "support/net_helpers.h"
#include "support/open_descriptors.h"
#include "support/peer_process.h"
#include "support/raw_connection.h"
#include "support/wait.h"

namespace quorvil::core::net {
namespace {

using namespace std::chrono_literals;
using testing::await_result;

using testing::RawConnection;

// The default of 1u << 20 is 1,048,576 bytes, far above the small JSON bodies that most tests
// send.
HttpServerOptions server_options(std::size_t max_body = 1u << 20) {
  HttpServerOptions options;
  options.max_body_bytes = max_body;
  return options;
}

// A server with the routes most tests use.
std::unique_ptr<HttpServer> make_server(HttpServerOptions options = server_options()) {
  // Checks in here are EXPECT, not ASSERT, because a fatal assertion needs a function that returns
  // void. A failed start is therefore reported and the server is still handed back.
  auto server = std::make_unique<HttpServer>(options);
  EXPECT_TRUE(server->route("GET", "/status", [](HttpServerRequest) -> Task<HttpServerResponse> {
    co_return HttpServerResponse::json(200, Json{{"ok", true}});
  }));
  EXPECT_TRUE(server->route("POST", "/echo", [](HttpServerRequest request) -> Task<HttpServerResponse> {
    auto body = request.json();
    // A body that does not parse is answered by the handler itself with 400. The server's own
    // refusals, such as 404 or 413, never reach this code.
    if (!body) co_return HttpServerResponse::json(400, Json{{"error", body.error().message}});
    // Missing values come back as empty strings, so a request without ?q= yields "q": "" and the
    // answer keeps the same three keys.
    co_return HttpServerResponse::json(200, Json{{"received", *body},
                                                 {"q", request.query_param("q").value_or("")},
                                                 {"header", request.header("x-test").value_or("")}});
  }));
  EXPECT_TRUE(server->route("GET", "/throws", [](HttpServerRequest) -> Task<HttpServerResponse> {
    // The co_return after the throw is never reached, but it makes this lambda a coroutine.
    // Without it the exception would leave the plain call that creates the Task instead of the
    // running of that Task.
    throw std::runtime_error("handler bug");
    co_return HttpServerResponse{};
  }));
  EXPECT_TRUE(server->route("GET", "/bad-status", [](HttpServerRequest) -> Task<HttpServerResponse> {
    // 1234 has four digits and cannot stand in an HTTP status line; the routing test expects the
    // client to see 500 instead.
    co_return HttpServerResponse::json(1234, Json{{"oops", true}});
  }));
  auto port = server->start();
  EXPECT_TRUE(port) << port.error().message;
  return server;
}

Result<HttpResponse> call(std::uint16_t port, std::string method, std::string path,
                          std::optional<std::string> body = {}) {
  // A client is built per call, so no pooled connection carries over from one request to the next.
  auto client = HttpClient::build().value();
  HttpRequest request;
  request.method = std::move(method);
  request.url = fmt::format("http://127.0.0.1:{}{}", port, path);
  request.body = std::move(body);
  // Sent as "X-Test" but looked up by /echo as "x-test", so the echoed "yes" also shows that
  // header names match without regard to case.
  request.header("X-Test", "yes");
  return await_result(client->send(std::move(request)));
}

// The server gets 2 s of grace inside an outer limit of 10 s, so a stop that hangs fails the test
// instead of blocking it. A failed ASSERT here leaves only this helper; the calling test goes on.
void stop(HttpServer& server) { ASSERT_TRUE(Runtime::global().block_on(server.stop(2s), 10s)); }

TEST(HttpServerTest, RoutesByMethodAndPathWithJsonAnswers) {
  auto server = make_server();
  auto status = call(server->port(), "GET", "/status");
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->status, 200);
  EXPECT_EQ(status->header("Content-Type").value_or(""), "application/json");
  EXPECT_EQ(status->json().value(), (Json{{"ok", true}}));

  // The query is split off before the route is matched and its escapes are decoded: q=a%20b
  // arrives as "a b". The extra x parameter is not echoed.
  auto echo = call(server->port(), "POST", "/echo?q=a%20b&x=1", R"({"name":"Zoë"})");
  ASSERT_TRUE(echo) << echo.error().message;
  EXPECT_EQ(echo->json().value(), (Json{{"received", {{"name", "Zoë"}}}, {"q", "a b"}, {"header", "yes"}}));

  struct Case {
    const char* method;
    const char* path;
    int status;
  };
  // A known path with the wrong method gives 405, an unknown path 404, and "/status/" counts as
  // unknown because the trailing slash is significant. POST cases carry the text "not json", which
  // is what makes /echo answer 400.
  for (const auto& c : {Case{"GET", "/missing", 404}, Case{"POST", "/status", 405}, Case{"GET", "/throws", 500},
                        Case{"GET", "/bad-status", 500}, Case{"POST", "/echo", 400}, Case{"GET", "/status/", 404}}) {
    auto response = call(server->port(), c.method, c.path,
                         std::string(c.method) == "POST" ? std::optional<std::string>("not json") : std::nullopt);
    ASSERT_TRUE(response) << c.path << ": " << response.error().message;
    EXPECT_EQ(response->status, c.status) << c.method << " " << c.path;
    EXPECT_TRUE(response->json()) << "error answers are JSON too";
  }
  stop(*server);
}

TEST(HttpServerTest, RefusesBodiesOverTheLimitWith413AndGoesOn) {
  auto server = make_server(server_options(1024));
  // The frame {"pad":""} takes 10 bytes, so 1014 letters bring the body to exactly 1024. That pins
  // the limit as inclusive: a body of just that size is accepted.
  const std::string fits = "{\"pad\":\"" + std::string(1024 - 10, 'a') + "\"}";
  ASSERT_EQ(fits.size(), 1024u);
  auto accepted = call(server->port(), "POST", "/echo", fits);
  ASSERT_TRUE(accepted) << accepted.error().message;
  EXPECT_EQ(accepted->status, 200);

  // 4 << 20 is 4 MiB, 4096 times the limit. The client must still be able to read the 413, even
  // though the server refuses a body that may be only partly sent.
  auto refused = call(server->port(), "POST", "/echo", std::string(4 << 20, 'x'));
  ASSERT_TRUE(refused) << refused.error().message;
  EXPECT_EQ(refused->status, 413);
  EXPECT_EQ(refused->json().value()["error"], "request body too large");

  // Without a length up front, the limit stops a chunked body as it grows.
  auto raw = RawConnection::open(server->port());
  ASSERT_TRUE(raw);
  raw->send("POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
  // Chunk sizes are hexadecimal, so "200" means 512 bytes. Two chunks reach 1024 exactly and the
  // third crosses the limit. No closing zero chunk is sent, so the answer cannot depend on seeing
  // the end of the body.
  for (int i = 0; i < 4; ++i) raw->send("200\r\n" + std::string(0x200, 'y') + "\r\n");
  EXPECT_TRUE(raw->read_response().starts_with("HTTP/1.1 413")) << "chunked";

  auto after = call(server->port(), "GET", "/status");
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_EQ(after->status, 200);
  stop(*server);
}

TEST(HttpServerTest, MalformedRequestsEndTheirConnectionOnly) {
  auto server = make_server();
  struct Case {
    std::string bytes;
    std::string_view status;
  };
  // Each entry pairs raw bytes with the start of the expected answer. The two differing
  // Content-Length headers must be refused, not resolved by picking one, and a header of 20,000
  // bytes gets 431 instead of 400. The last entry gives its length of 11 explicitly because it
  // contains zero bytes, at which a plain C string would end.
  const std::vector<Case> cases = {
      {"GARBAGE\r\n\r\n", "HTTP/1.1 400"},
      {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n", "HTTP/1.1 400"},
      {"GET / HTTP/1.1\r\nNo colon here\r\n\r\n", "HTTP/1.1 400"},
      {"GET / HTTP/9.9\r\n\r\n", "HTTP/1.1 400"},
      {"POST /echo HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello", "HTTP/1.1 400"},
      {"GET / HTTP/1.1\r\nX-Big: " + std::string(20000, 'h') + "\r\n\r\n", "HTTP/1.1 431"},
      {std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + std::string(64, '\0') + "\r\n\r\n",
       "HTTP/1.1 400"},
  };
  // Every case needs its own connection, since the server is expected to close it after the error
  // answer.
  for (const auto& c : cases) {
    auto raw = RawConnection::open(server->port());
    ASSERT_TRUE(raw);
    raw->send(c.bytes);
    auto answer = raw->read_response();
    EXPECT_TRUE(answer.starts_with(c.status)) << c.bytes.substr(0, 40) << " -> " << answer.substr(0, 40);
    EXPECT_TRUE(raw->closed_by_peer());
  }
  // Clients that give up half-way are simply dropped.
  {
    // Only 11 of the 100 declared bytes are sent before the scope ends. The block after it
    // connects and leaves without sending anything.
    auto raw = RawConnection::open(server->port());
    ASSERT_TRUE(raw);
    raw->send("POST /echo HTTP/1.1\r\nContent-Length: 100\r\n\r\nonly a part");
  }
  { auto raw = RawConnection::open(server->port()); }
  auto after = call(server->port(), "GET", "/status");
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_EQ(after->status, 200);
  stop(*server);
}

TEST(HttpServerTest, KeepsConnectionsAliveUntilTheClientSaysClose) {
  auto server = make_server();
  auto raw = RawConnection::open(server->port());
  ASSERT_TRUE(raw);
  // Each answer is read in full before the next request goes out on the same connection, so a
  // server that closed after one exchange would fail on the second round.
  for (int i = 0; i < 3; ++i) {
    raw->send("GET /status HTTP/1.1\r\nHost: x\r\n\r\n");
    auto answer = raw->read_response();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << i << ": " << answer;
    EXPECT_NE(answer.find("{\"ok\":true}"), std::string::npos);
  }
  // The closing request is still answered normally; the connection ends only after that answer.
  raw->send("GET /status HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(raw->read_response().starts_with("HTTP/1.1 200"));
  EXPECT_TRUE(raw->closed_by_peer());
  stop(*server);
}

// Every listening TCP socket on `port`, as "address:port" from the kernel's tables.
std::vector<std::string> listening_addresses(std::uint16_t port) {
  std::vector<std::string> found;
  // IPv4 and IPv6 sockets are listed in separate tables, so a second listener on an IPv6 address
  // would show up as well.
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    // The first line holds the column titles and is thrown away.
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      auto colon = local.find(':');
      // State 0A is the kernel's code for a listening socket. The port is written in hexadecimal,
      // so 8080 appears as 1F90 and must be parsed in base 16 before the comparison.
      if (state != "0A" || std::stoul(local.substr(colon + 1), nullptr, 16) != port) continue;
      found.push_back(local);
    }
  }
  return found;
}

TEST(HttpServerTest, ListensOnLoopbackOnly) {
  HttpServerOptions options;
  auto server = make_server(options);
  const auto port = server->port();
  EXPECT_EQ(listening_addresses(port), std::vector<std::string>{fmt::format("0100007F:{:04X}", port)});
  EXPECT_TRUE(RawConnection::open(port, "127.0.0.1"));
  EXPECT_FALSE(RawConnection::open(port, "127.0.0.2"));
  ifaddrs* interfaces = nullptr;
  ASSERT_EQ(::getifaddrs(&interfaces), 0);
  for (auto* entry = interfaces; entry; entry = entry->ifa_next) {
    // Interfaces without an address have a null ifa_addr, which must be tested before the family
    // is read.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
    if (std::string_view(text) == "127.0.0.1") continue;
    EXPECT_FALSE(RawConnection::open(port, text)) << "reachable on " << text;
  }
  ::freeifaddrs(interfaces);

  HttpServerOptions same_port;
  same_port.port = port;
  // The port is still held by the first server, so start() must return an error that names the
  // address and port.
  HttpServer second(same_port);
  auto refused = second.start();
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with(fmt::format("cannot listen on 127.0.0.1:{}", port)));
  // Routes are fixed once the server has started; a late registration is turned down.
  EXPECT_FALSE(server->route("GET", "/late",
                             [](HttpServerRequest) -> Task<HttpServerResponse> { co_return HttpServerResponse{}; }));
  stop(*server);
}

// No program started while a request is under way (by this one or by a library) inherits the
// listener, the connection it accepted or the client's: all three are close-on-exec.
TEST(HttpServerTest, ItsSocketsAndTheClientsAreClosedOnExec) {
  HttpServer server;
  std::promise<testing::PortSockets> seen;
  ASSERT_TRUE(server.route("GET", "/held", [&](HttpServerRequest) -> Task<HttpServerResponse> {
    // The sockets are sampled inside the handler because the listener, the accepted connection and
    // the client's end are all open at that moment. The promise can be set only once, so this
    // route must be called only once.
    seen.set_value(testing::sockets_on_port(server.port()));
    co_return HttpServerResponse::json(200, Json{{"ok", true}});
  }));
  ASSERT_TRUE(server.start());
  auto answer = call(server.port(), "GET", "/held");
  ASSERT_TRUE(answer) << answer.error().message;
  const auto sockets = seen.get_future().get();
  // Two entries on the server's side stand for the listener and the accepted connection, and one
  // in reaching for the client. Exact vectors make an additional or missing socket fail as well as
  // a cleared flag.
  EXPECT_EQ(sockets.own, (std::vector<bool>{true, true}));
  EXPECT_EQ(sockets.reaching, (std::vector<bool>{true}));
  stop(server);
}

TEST(HttpServerTest, StopLetsRunningExchangesFinishAndClosesIdleOnes) {
  HttpServer server;
  // The capacity of 1 lets the later try_send leave its value in the buffer even if the handler
  // has set entered but is not yet waiting on the channel.
  Channel<int> release(Runtime::global().executor(), 1);
  std::atomic<bool> entered{false};
  ASSERT_TRUE(server.route("GET", "/slow", [&](HttpServerRequest) -> Task<HttpServerResponse> {
    entered = true;
    co_await release.async_receive(boost::asio::use_awaitable);
    co_return HttpServerResponse::json(200, Json{{"finished", true}});
  }));
  ASSERT_TRUE(server.route("GET", "/fast", [](HttpServerRequest) -> Task<HttpServerResponse> {
    co_return HttpServerResponse::text(200, "fast");
  }));
  auto port = server.start().value();

  auto idle = RawConnection::open(port);
  ASSERT_TRUE(idle);
  // One finished exchange turns this into an idle keep-alive connection, not one that has never
  // sent a request.
  idle->send("GET /fast HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(idle->read_response().starts_with("HTTP/1.1 200"));

  auto busy = RawConnection::open(port);
  ASSERT_TRUE(busy);
  busy->send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
  // Stopping before the handler has begun could treat this connection as idle and close it, so the
  // test waits for entered first.
  ASSERT_TRUE(testing::wait_until([&] { return entered.load(); }));

  // block_on holds its thread until the stop is complete, so it runs on another one while this
  // thread watches the connections and later releases the handler.
  auto stopped = std::async(std::launch::async, [&] { return Runtime::global().block_on(server.stop(10s), 20s); });
  EXPECT_TRUE(idle->closed_by_peer()) << "an idle keep-alive connection is closed at once";
  EXPECT_TRUE(testing::wait_until([&] { return !RawConnection::open(port); })) << "no new connections";
  EXPECT_EQ(stopped.wait_for(0ms), std::future_status::timeout) << "the slow exchange is still running";

  release.try_send(boost::system::error_code{}, 1);
  auto answer = busy->read_response();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
  // The request did not ask for closing; the server announces it because it is stopping.
  EXPECT_NE(answer.find("Connection: close"), std::string::npos);
  EXPECT_NE(answer.find("{\"finished\":true}"), std::string::npos);
  EXPECT_TRUE(busy->closed_by_peer());
  // The wait is shorter than the 10 s of grace given to stop(), which should end when the exchange
  // does and not when the grace runs out.
  ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(stopped.get());
}

TEST(HttpServerTest, StopGivesUpOnExchangesAfterTheGracePeriod) {
  HttpServer server;
  Channel<int> never(Runtime::global().executor(), 1);
  std::atomic<bool> entered{false};
  std::atomic<bool> left{false};
  ASSERT_TRUE(server.route("GET", "/stuck", [&](HttpServerRequest) -> Task<HttpServerResponse> {
    entered = true;
    // With as_tuple, closing the channel comes back as an error value and not as an exception. The
    // handler therefore goes on to set left, which the end of the test waits for.
    co_await never.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
    left = true;
    co_return HttpServerResponse{};
  }));
  auto port = server.start().value();
  auto stuck = RawConnection::open(port);
  ASSERT_TRUE(stuck);
  stuck->send("GET /stuck HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(testing::wait_until([&] { return entered.load(); }));
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(Runtime::global().block_on(server.stop(200ms), 10s));
  // The bound lies well above the 200 ms grace to tolerate a slow machine, yet far below the 10 s
  // limit of block_on.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_TRUE(stuck->closed_by_peer());
  // The handler outlived the stop; let it end before the test does.
  never.close();
  // The handler refers to never, entered and left on this test's stack, so the test may not return
  // until it has passed its last use of them.
  EXPECT_TRUE(testing::wait_until([&] { return left.load(); }));
}

}  // namespace
}  // namespace quorvil::core::net

namespace quorvil::core::net {
namespace {

using namespace std::chrono_literals;

// A server whose admission refuses requests carrying "X-Refuse" and counts its lookups and
// the holds still alive; its route answers the body it read.
struct AdmittingServer {
  // The hooks capture this, so the object has to stay at one address while its server exists. They
  // are set in the options before the server is built from them.
  AdmittingServer() {
    HttpServerOptions options;
    // With a limit of 8, the bodies "ab" and "cde" pass while a declared length of 9 is already
    // too much.
    options.max_body_bytes = 8;
    options.refused_body = [] { return HttpServerResponse::text(409, "refused"); };
    options.peer_uid = [this](const HttpConnectionEnds& ends) -> std::optional<std::uint32_t> {
      lookups.push_back(ends);
      // The fixed 7 is checked again in admit, so a request gets through only if the result of
      // this lookup reaches the admission as peer.uid.
      return 7;
    };
    options.admit = [this](const HttpPeer& peer,
                           const HttpServerRequest& head) -> std::expected<HttpAdmissionHold, HttpServerResponse> {
      // The comparison adds 0 or 1, so the counter stays at zero as long as each head is judged
      // without body bytes.
      heads_with_body += !head.body.empty();
      if (peer.uid != 7 || head.header("x-refuse")) return std::unexpected(HttpServerResponse::text(403, "no"));
      ++holds;
      // The pointer owns nothing: its deleter only lowers the count, once the last copy of the
      // hold is gone. A default deleter would try to delete this object.
      return std::shared_ptr<void>(this, [this](void*) { --holds; });
    };
    server = std::make_unique<HttpServer>(options);
    EXPECT_TRUE(server->set_fallback([this](HttpServerRequest request) -> Task<HttpServerResponse> {
      // Copies the count while the handler runs, so the test can later tell that the hold was
      // still alive at that time.
      holds_while_handled = holds;
      co_return HttpServerResponse::text(200, request.body);
    }));
    port = server->start().value();
  }
  std::unique_ptr<HttpServer> server;
  std::uint16_t port = 0;
  std::vector<HttpConnectionEnds> lookups;
  std::atomic<int> holds{0};
  int holds_while_handled = 0;
  std::atomic<int> heads_with_body{0};
};

std::string post(std::uint16_t port, std::string_view extra, std::string_view length, std::string_view body) {
  // The length is separate from the body so that a request can declare more than it sends. Text in
  // extra must be whole header lines, each ending in CRLF.
  return fmt::format("POST /x HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n{}Content-Length: {}\r\n\r\n{}", port, extra, length, body);
}

TEST(HttpServerTest, AnAdmissionSeesTheConnectionAndTheHeadBeforeAnyBodyByte) {
  AdmittingServer admitting;
  auto connection = RawConnection::open(admitting.port).value();
  // Two requests on one connection: one lookup, with both ends of the connection.
  connection.send(post(admitting.port, "", "2", "ab"));
  EXPECT_TRUE(connection.read_response().ends_with("\r\n\r\nab"));
  connection.send(post(admitting.port, "", "3", "cde"));
  EXPECT_TRUE(connection.read_response().ends_with("\r\n\r\ncde"));
  ASSERT_EQ(admitting.lookups.size(), 1u);
  EXPECT_EQ(admitting.lookups[0].local_address, "127.0.0.1");
  EXPECT_EQ(admitting.lookups[0].local_port, admitting.port);
  EXPECT_EQ(admitting.lookups[0].remote_address, "127.0.0.1");
  // The server's remote port must equal the client's local one, which ties the lookup to this very
  // connection.
  EXPECT_EQ(admitting.lookups[0].remote_port, connection.local_port());
  // The hold lived while the request was handled and ended with its answer.
  EXPECT_EQ(admitting.holds_while_handled, 1);
  // The client can have its answer before the server drops the hold, so the count is polled and
  // not read once.
  EXPECT_TRUE(testing::wait_until([&] { return admitting.holds == 0; }));

  const struct {
    std::string request;
    std::string answer_end;
  } cases[] = {
      // Refused on its head although its declared body is far over the limit and never sent.
      {post(admitting.port, "X-Refuse: 1\r\n", "100000000", ""), "\r\n\r\nno"},
      // Admitted, then the declared length is judged, again before any byte of it is read.
      {post(admitting.port, "", "9", ""), "\r\n\r\nrefused"},
      // A chunked body over the limit is stopped as it arrives, in the caller's words.
      {fmt::format("POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n9\r\n123456789\r\n0\r\n\r\n"),
       "\r\n\r\nrefused"},
      // So is a chunk that does not read.
      {fmt::format("POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"), "\r\n\r\nrefused"},
  };
  for (const auto& c : cases) {
    auto other = RawConnection::open(admitting.port).value();
    other.send(c.request);
    const auto answer = other.read_response();
    EXPECT_TRUE(answer.ends_with(c.answer_end)) << answer;
    EXPECT_TRUE(other.closed_by_peer());
  }
  EXPECT_EQ(admitting.heads_with_body, 0);
  // Three of the four cases were admitted and then refused for their body; their holds must be
  // released too.
  EXPECT_TRUE(testing::wait_until([&] { return admitting.holds == 0; }));
  stop(*admitting.server);
}

}  // namespace
}  // namespace quorvil::core::net
