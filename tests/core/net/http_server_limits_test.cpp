// What one local client, or many, can take of the HTTP server: another user's connections, the
// number held, a connection that never sends its head and a run out of descriptors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <future>
#include <thread>

#include "core/net/http_server.h"
#include "support/log_capture.h"
#include "support/raw_connection.h"
#include "support/wait.h"

namespace quorvil::core::net {
namespace {

using namespace std::chrono_literals;
using testing::RawConnection;

// A ceiling for things that should happen soon, not a pause: the reads return once the answer or
// the close is there.
constexpr auto kLong = 60s;

// Without a Connection header an HTTP/1.1 connection stays open after the answer, which the tests
// rely on when they use one twice.
std::string get(std::uint16_t port, std::string_view path = "/status") {
  return fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", path, port);
}

// Returns a server that is already running, with its route added before the start. Callers ask
// port() where to connect.
std::unique_ptr<HttpServer> status_server(HttpServerOptions options) {
  auto server = std::make_unique<HttpServer>(std::move(options));
  EXPECT_TRUE(server->route("GET", "/status", [](HttpServerRequest) -> Task<HttpServerResponse> {
    co_return HttpServerResponse::text(200, "up");
  }));
  EXPECT_TRUE(server->start());
  return server;
}

// Besides checking the answer, this leaves the connection idle and waiting for its next head, the
// state several tests need it in.
bool answered(RawConnection& connection, std::uint16_t port) {
  connection.send(get(port));
  return connection.read_response(kLong).starts_with("HTTP/1.1 200");
}

// Closed by the server without a byte of an answer.
bool dropped(RawConnection& connection) { return connection.read_response(kLong).empty() && connection.closed_by_peer(kLong); }

// A void function, as ASSERT requires. The outer 10 s exceed the 2 s given to stop, so stop's own
// limit runs out first.
void end_server(HttpServer& server) { ASSERT_TRUE(Runtime::global().block_on(server.stop(2s), 10s)); }

TEST(HttpServerLimitsTest, AnotherUsersConnectionIsClosedBeforeItsHeadIsRead) {
  const struct {
    std::optional<std::uint32_t> owner;
    int status;  // 0: closed without an answer
  } cases[] = {{7, 200}, {8, 0}, {std::nullopt, 403}};
  // Owner 7 is the server's own and gets its answer. Owner 8 is cut off without one. An unknown
  // owner is not closed at this stage but passed on to admit, which answers 403.
  for (const auto& c : cases) {
    // Declared before the server, whose hook refers to it: locals are destroyed in reverse order,
    // so it outlives the server.
    std::atomic<int> admissions{0};
    HttpServerOptions options;
    options.own_uid = 7;
    // Replaces the owner lookup with a fixed result, so no second user account is needed.
    options.peer_uid = [owner = c.owner](const HttpConnectionEnds&) { return owner; };
    options.admit = [&admissions](const HttpPeer& peer,
                                  const HttpServerRequest&) -> std::expected<HttpAdmissionHold, HttpServerResponse> {
      ++admissions;
      // An empty optional is unequal to 7, so the unknown owner is refused here as well.
      if (peer.uid != 7) return std::unexpected(HttpServerResponse::text(403, "no"));
      return nullptr;
    };
    auto server = status_server(std::move(options));
    auto connection = RawConnection::open(server->port()).value();
    connection.send(get(server->port()));
    const auto answer = connection.read_response(kLong);
    const auto label = c.owner ? std::to_string(*c.owner) : "unknown";
    if (c.status == 0) {
      EXPECT_EQ(answer, "") << label;
      EXPECT_TRUE(connection.closed_by_peer(kLong)) << label;
      // Zero admissions show that the connection was closed before any request was put to the
      // hook.
      EXPECT_EQ(admissions, 0) << label;
    } else {
      EXPECT_TRUE(answer.starts_with(fmt::format("HTTP/1.1 {}", c.status))) << label << ": " << answer;
      EXPECT_EQ(admissions, 1) << label;
    }
    end_server(*server);
  }
}

TEST(HttpServerLimitsTest, BeyondTheBoundTheOldestWaitingConnectionMakesRoom) {
  HttpServerOptions options;
  options.max_connections = 2;
  auto server = status_server(std::move(options));
  const auto port = server->port();
  // Each answered once: both wait for their next head, in the order they came.
  auto oldest = RawConnection::open(port).value();
  ASSERT_TRUE(answered(oldest, port));
  auto second = RawConnection::open(port).value();
  ASSERT_TRUE(answered(second, port));
  auto newest = RawConnection::open(port).value();
  EXPECT_TRUE(answered(newest, port));
  // Checked after the newest was answered, since it is that arrival which pushes the oldest out of
  // the two places.
  EXPECT_TRUE(dropped(oldest));
  // One connection makes room, not both: the second must still be served.
  EXPECT_TRUE(answered(second, port));
  EXPECT_TRUE(answered(newest, port));
  end_server(*server);
}

TEST(HttpServerLimitsTest, AtTheBoundWithEveryConnectionInAnExchangeTheNewOneIsClosed) {
  HttpServerOptions options;
  options.max_connections = 1;
  auto server = std::make_unique<HttpServer>(std::move(options));
  std::atomic<bool> entered{false};
  std::promise<void> release;
  // Shared because the blocking lambda in the handler takes a copy, and a plain future cannot be
  // copied.
  auto released = release.get_future().share();
  ASSERT_TRUE(server->route("GET", "/hold", [&](HttpServerRequest) -> Task<HttpServerResponse> {
    entered = true;
    // The wait is handed to run_blocking so that this coroutine is suspended instead of holding up
    // the thread it runs on.
    co_await Runtime::global().run_blocking([released] { released.wait(); });
    co_return HttpServerResponse::text(200, "held");
  }));
  const auto port = server->start().value();
  auto holding = RawConnection::open(port).value();
  holding.send(get(port, "/hold"));
  // Until the handler has been entered, the connection might still count as waiting and be closed
  // to make room, the opposite of what is tested.
  ASSERT_TRUE(testing::wait_until([&] { return entered.load(); }));
  auto refused = RawConnection::open(port).value();
  EXPECT_TRUE(dropped(refused));
  // Comes after the refusal was seen, so the single place was taken throughout; the held exchange
  // must then still finish normally.
  release.set_value();
  EXPECT_TRUE(holding.read_response(kLong).ends_with("\r\n\r\nheld"));
  end_server(*server);
}

TEST(HttpServerLimitsTest, ANewConnectionWithoutACompleteHeadInTimeIsClosed) {
  HttpServerOptions options;
  options.head_timeout = 300ms;
  auto server = status_server(std::move(options));
  const auto port = server->port();
  auto silent = RawConnection::open(port).value();
  auto partial = RawConnection::open(port).value();
  // The blank line that ends a head is missing, so having sent some bytes does not count as having
  // sent a head.
  partial.send("GET /status HTTP/1.1\r\nHost: 127.0.0.1");
  auto prompt = RawConnection::open(port).value();
  ASSERT_TRUE(answered(prompt, port));
  EXPECT_TRUE(dropped(silent));
  EXPECT_TRUE(dropped(partial));
  // Once answered, a connection may pause longer than a new one may wait for its head.
  EXPECT_TRUE(answered(prompt, port));
  end_server(*server);
}

// Takes every descriptor the process may still open, until it goes away.
class AllDescriptorsTaken {
 public:
  // Lowers the limit to just above the highest number in use, then opens files until that fails,
  // which fills the gaps below. Lowering first keeps the number of files small.
  AllDescriptorsTaken() {
    ::getrlimit(RLIMIT_NOFILE, &m_saved);
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      highest = std::max(highest, std::stoi(entry.path().filename().string()));
    }
    rlimit low = m_saved;
    // The limit is one more than the highest number allowed: with 20 as the highest, 21 permits 0
    // to 20. The hard limit stays as it was, so the destructor may raise the soft one again
    // without privileges.
    low.rlim_cur = static_cast<rlim_t>(highest) + 1;
    ::setrlimit(RLIMIT_NOFILE, &low);
    for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0; fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
      m_taken.push_back(fd);
    }
  }
  ~AllDescriptorsTaken() {
    for (int fd : m_taken) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &m_saved);
  }
  // A copy would close the same descriptors a second time.
  AllDescriptorsTaken(const AllDescriptorsTaken&) = delete;
  AllDescriptorsTaken& operator=(const AllDescriptorsTaken&) = delete;

 private:
  rlimit m_saved{};
  std::vector<int> m_taken;
};

// Connects an already made socket, which needs no new descriptor.
bool connect_to(int fd, std::uint16_t port) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Succeeds even while the server cannot accept: the kernel completes the handshake and queues
  // the connection on the listening socket.
  return ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
}

std::size_t open_descriptors() {
  // The count includes the descriptor that the listing itself opens. Comparing two results of this
  // function cancels that out.
  const auto listed = std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
  return static_cast<std::size_t>(listed);
}

// For the child process of the death test, where a failed EXPECT would not reach the parent. The
// exit code does, with the step on stderr.
[[noreturn]] void fail_at(const char* step) {
  std::fprintf(stderr, "failed: %s\n", step);
  std::exit(1);
}

// In a process of its own: running out of descriptors is the whole process's.
TEST(HttpServerLimitsTest, AcceptsThatFailForWantOfDescriptorsAreLoggedOnceAnEpisode) {
  // This style starts the test program afresh for the child instead of going on from a fork, which
  // would carry over just one of the threads already running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        testing::LogCapture log;
        auto server = status_server(HttpServerOptions{});
        const auto port = server->port();
        const auto before = open_descriptors();
        for (std::size_t episode = 1; episode <= 2; ++episode) {
          // The server's end of the last episode's connection is closed: it frees no descriptor later.
          if (!testing::wait_until([&] { return open_descriptors() == before; })) fail_at("a connection left open");
          // Made before the descriptors run out, because connecting later needs an existing
          // socket.
          const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
          {
            AllDescriptorsTaken taken;
            if (!connect_to(fd, port)) fail_at("connect");
            if (!testing::wait_until([&] { return log.count("accept failed") == episode; })) fail_at("first failure");
            // Several more tries fail while the descriptors stay taken; none of them is logged.
            std::this_thread::sleep_for(500ms);
          }
          // The block above has ended, so its descriptors are free again and the queued connection
          // can be accepted.
          if (!testing::wait_until([&] { return log.count("accepting again") == episode; })) fail_at("recovery");
          if (log.count("accept failed") != episode) fail_at("one line an episode");
          // Asks the server to close its end after the answer, so that the descriptor count can
          // fall back to its starting value for the next episode.
          const auto request = fmt::format("GET /status HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n\r\n", port);
          // MSG_NOSIGNAL turns a closed connection into an error return; a SIGPIPE would end the
          // child without naming the step.
          if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
            fail_at("send");
          }
          // Exactly the 12 characters of "HTTP/1.1 200"; MSG_WAITALL keeps a short first read from
          // being taken for a wrong answer.
          char head[12] = {};
          if (::recv(fd, head, sizeof head, MSG_WAITALL) != sizeof head) fail_at("answer");
          if (std::string_view(head, sizeof head) != "HTTP/1.1 200") fail_at("status");
          ::close(fd);
        }
        Runtime::global().block_on(server->stop(2s), 10s);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quorvil::core::net
