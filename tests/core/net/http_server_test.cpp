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
#include "support/peer_process.h"

namespace quorvil::core::net {
namespace {

using namespace std::chrono_literals;
using testing::await_result;

// A plain TCP client for what a well-behaved HTTP client would never send.
class RawConnection {
 public:
  static std::optional<RawConnection> open(std::uint16_t port, const char* address = "127.0.0.1") {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &target.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
      ::close(fd);
      return std::nullopt;
    }
    return RawConnection(fd);
  }
  RawConnection(RawConnection&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  ~RawConnection() {
    if (m_fd >= 0) ::close(m_fd);
  }

  void send(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Reads one response: the head, then as many body bytes as Content-Length says.
  std::string read_response(std::chrono::milliseconds deadline = 10s) {
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
      if (!read_some(head, deadline)) return head;
    }
    auto end = head.find("\r\n\r\n") + 4;
    std::size_t length = 0;
    auto lower = head;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (auto at = lower.find("content-length:"); at != std::string::npos && at < end) {
      length = std::stoul(head.substr(at + 15));
    }
    while (head.size() < end + length) {
      if (!read_some(head, deadline)) break;
    }
    m_rest = head.substr(std::min(head.size(), end + length));
    return head.substr(0, end + length);
  }

  // True when the server has closed the connection (end of stream) within the deadline.
  bool closed_by_peer(std::chrono::milliseconds deadline = 5s) {
    std::string sink;
    while (read_some(sink, deadline)) {
    }
    return m_eof;
  }

 private:
  explicit RawConnection(int fd) : m_fd(fd) {}

  bool read_some(std::string& into, std::chrono::milliseconds deadline) {
    if (!m_rest.empty()) {
      into += std::exchange(m_rest, {});
      return true;
    }
    pollfd pfd{m_fd, POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(deadline.count())) <= 0) return false;
    char buffer[4096];
    ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
    if (got <= 0) {
      m_eof = true;
      return false;
    }
    into.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  int m_fd = -1;
  bool m_eof = false;
  std::string m_rest;
};

HttpServerOptions server_options(std::size_t max_body = 1u << 20) {
  HttpServerOptions options;
  options.max_body_bytes = max_body;
  return options;
}

// A server with the routes most tests use.
std::unique_ptr<HttpServer> make_server(HttpServerOptions options = server_options()) {
  auto server = std::make_unique<HttpServer>(options);
  EXPECT_TRUE(server->route("GET", "/status", [](HttpServerRequest) -> Task<HttpServerResponse> {
    co_return HttpServerResponse::json(200, Json{{"ok", true}});
  }));
  EXPECT_TRUE(server->route("POST", "/echo", [](HttpServerRequest request) -> Task<HttpServerResponse> {
    auto body = request.json();
    if (!body) co_return HttpServerResponse::json(400, Json{{"error", body.error().message}});
    co_return HttpServerResponse::json(200, Json{{"received", *body},
                                                 {"q", request.query_param("q").value_or("")},
                                                 {"header", request.header("x-test").value_or("")}});
  }));
  EXPECT_TRUE(server->route("GET", "/throws", [](HttpServerRequest) -> Task<HttpServerResponse> {
    throw std::runtime_error("handler bug");
    co_return HttpServerResponse{};
  }));
  EXPECT_TRUE(server->route("GET", "/bad-status", [](HttpServerRequest) -> Task<HttpServerResponse> {
    co_return HttpServerResponse::json(1234, Json{{"oops", true}});
  }));
  auto port = server->start();
  EXPECT_TRUE(port) << port.error().message;
  return server;
}

Result<HttpResponse> call(std::uint16_t port, std::string method, std::string path,
                          std::optional<std::string> body = {}) {
  auto client = HttpClient::build().value();
  HttpRequest request;
  request.method = std::move(method);
  request.url = fmt::format("http://127.0.0.1:{}{}", port, path);
  request.body = std::move(body);
  request.header("X-Test", "yes");
  return await_result(client->send(std::move(request)));
}

void stop(HttpServer& server) { ASSERT_TRUE(Runtime::global().block_on(server.stop(2s), 10s)); }

TEST(HttpServerTest, RoutesByMethodAndPathWithJsonAnswers) {
  auto server = make_server();
  auto status = call(server->port(), "GET", "/status");
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->status, 200);
  EXPECT_EQ(status->header("Content-Type").value_or(""), "application/json");
  EXPECT_EQ(status->json().value(), (Json{{"ok", true}}));

  auto echo = call(server->port(), "POST", "/echo?q=a%20b&x=1", R"({"name":"Zoë"})");
  ASSERT_TRUE(echo) << echo.error().message;
  EXPECT_EQ(echo->json().value(), (Json{{"received", {{"name", "Zoë"}}}, {"q", "a b"}, {"header", "yes"}}));

  struct Case {
    const char* method;
    const char* path;
    int status;
  };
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
  const std::string fits = "{\"pad\":\"" + std::string(1024 - 10, 'a') + "\"}";
  ASSERT_EQ(fits.size(), 1024u);
  auto accepted = call(server->port(), "POST", "/echo", fits);
  ASSERT_TRUE(accepted) << accepted.error().message;
  EXPECT_EQ(accepted->status, 200);

  auto refused = call(server->port(), "POST", "/echo", std::string(4 << 20, 'x'));
  ASSERT_TRUE(refused) << refused.error().message;
  EXPECT_EQ(refused->status, 413);
  EXPECT_EQ(refused->json().value()["error"], "request body too large");

  // Without a length up front, the limit stops a chunked body as it grows.
  auto raw = RawConnection::open(server->port());
  ASSERT_TRUE(raw);
  raw->send("POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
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
  for (int i = 0; i < 3; ++i) {
    raw->send("GET /status HTTP/1.1\r\nHost: x\r\n\r\n");
    auto answer = raw->read_response();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << i << ": " << answer;
    EXPECT_NE(answer.find("{\"ok\":true}"), std::string::npos);
  }
  raw->send("GET /status HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(raw->read_response().starts_with("HTTP/1.1 200"));
  EXPECT_TRUE(raw->closed_by_peer());
  stop(*server);
}

// Every listening TCP socket on `port`, as "address:port" from the kernel's tables.
std::vector<std::string> listening_addresses(std::uint16_t port) {
  std::vector<std::string> found;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      auto colon = local.find(':');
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
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
    if (std::string_view(text) == "127.0.0.1") continue;
    EXPECT_FALSE(RawConnection::open(port, text)) << "reachable on " << text;
  }
  ::freeifaddrs(interfaces);

  HttpServerOptions same_port;
  same_port.port = port;
  HttpServer second(same_port);
  auto refused = second.start();
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with(fmt::format("cannot listen on 127.0.0.1:{}", port)));
  EXPECT_FALSE(server->route("GET", "/late",
                             [](HttpServerRequest) -> Task<HttpServerResponse> { co_return HttpServerResponse{}; }));
  stop(*server);
}

TEST(HttpServerTest, StopLetsRunningExchangesFinishAndClosesIdleOnes) {
  HttpServer server;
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
  idle->send("GET /fast HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(idle->read_response().starts_with("HTTP/1.1 200"));

  auto busy = RawConnection::open(port);
  ASSERT_TRUE(busy);
  busy->send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(testing::wait_until([&] { return entered.load(); }));

  auto stopped = std::async(std::launch::async, [&] { return Runtime::global().block_on(server.stop(10s), 20s); });
  EXPECT_TRUE(idle->closed_by_peer()) << "an idle keep-alive connection is closed at once";
  EXPECT_TRUE(testing::wait_until([&] { return !RawConnection::open(port); })) << "no new connections";
  EXPECT_EQ(stopped.wait_for(0ms), std::future_status::timeout) << "the slow exchange is still running";

  release.try_send(boost::system::error_code{}, 1);
  auto answer = busy->read_response();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
  EXPECT_NE(answer.find("Connection: close"), std::string::npos);
  EXPECT_NE(answer.find("{\"finished\":true}"), std::string::npos);
  EXPECT_TRUE(busy->closed_by_peer());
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
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_TRUE(stuck->closed_by_peer());
  // The handler outlived the stop; let it end before the test does.
  never.close();
  EXPECT_TRUE(testing::wait_until([&] { return left.load(); }));
}

}  // namespace
}  // namespace quorvil::core::net
