/*
 * Tests the loopback listeners that receive a browser's return from a login or a calendar
 * connection, using plain sockets as the browser. Each callback test binds a listener, reads its
 * port, and moves the listener into a second thread that waits for the callback. The test thread
 * then makes the visits and compares two things: the page sent to the visitor and the outcome
 * handed to the waiter. Several tests end by checking that the port no longer accepts connections.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <future>

#include "account/loopback.h"

namespace quorvil::account {
namespace {

using namespace std::chrono_literals;

// One request on a fresh connection; the whole answer as sent.
std::string visit(std::uint16_t port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return "connect failed";
  }
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  // Reads until the other side closes or fails, so the helper returns the whole answer only if the
  // server closes the connection after sending it.
  while (true) {
    ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
    if (got <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return answer;
}

std::string get(std::uint16_t port, const std::string& target, const std::string& method = "GET") {
  return visit(port, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

// Needs an answer that holds the blank line after the headers; 4 is the length of "\r\n\r\n".
std::string body_of(const std::string& answer) { return answer.substr(answer.find("\r\n\r\n") + 4); }

// Nobody listens on the port any more: a connection is refused.
bool port_is_free(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // `errno` is read straight after the failed connect, before the close below can change it. Any
  // other failure does not count as a free port.
  const bool refused = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 && errno == ECONNREFUSED;
  ::close(fd);
  return refused;
}

TEST(LoopbackQueryTest, DecodesPiecesPlusSignsAndEscapes) {
  struct Case {
    std::string query;
    QueryPairs pairs;
  };
  // Empty pieces are dropped, a piece without "=" gets an empty value, and only the first "="
  // splits. Escapes are bytes of UTF-8: %E2%82%AC joins into one euro sign, while %C3 followed by
  // "(" is no valid sequence and becomes U+FFFD with the "(" kept. An escape without hex digits
  // stays as written.
  const std::vector<Case> cases = {
      {"", {}},
      {"a=1&&b=2", {{"a", "1"}, {"b", "2"}}},
      {"flag&x=", {{"flag", ""}, {"x", ""}}},
      {"k=a+b%20c", {{"k", "a b c"}}},
      {"k=a=b", {{"k", "a=b"}}},
      {"%6Bey=%E2%82%AC", {{"key", "\u20ac"}}},
      {"k=%C3%28", {{"k", "\ufffd("}}},
      {"k=%zz", {{"k", "%zz"}}},
  };
  for (const auto& item : cases) EXPECT_EQ(decode_query(item.query), item.pairs) << item.query;
  // The lookup takes the first of repeated keys and minds letter case.
  EXPECT_EQ(find_query_value({{"state", "1"}, {"state", "2"}}, "state"), "1");
  EXPECT_EQ(find_query_value({{"State", "1"}}, "state"), std::nullopt);
}

struct LoginVisitCase {
  std::string name;
  std::string method;
  std::string target;
  std::string expected;  // "code|state" or the failure text
};

class LoginCallbackTest : public ::testing::TestWithParam<LoginVisitCase> {};

TEST_P(LoginCallbackTest, AnswersTheSignInPageAndDecides) {
  auto listener = bind_loopback_listener();
  ASSERT_TRUE(listener) << listener.error().message;
  const std::uint16_t port = listener->port();
  ASSERT_NE(port, 0);
  // The lambda owns the listener and is `mutable` so that it can move it on into the wait.
  auto waiting = std::async(std::launch::async, [l = std::move(*listener)]() mutable {
    return wait_for_login_callback(std::move(l), 20s);
  });
  // A visit to another path is answered 404 and the wait goes on.
  auto other = get(port, "/desktop-login/callback/");
  EXPECT_NE(other.find("HTTP/1.1 404 Not Found"), std::string::npos);
  EXPECT_EQ(body_of(other), "not found");
  const auto& item = GetParam();
  auto answer = get(port, item.target, item.method);
  // The visitor gets the same page with status 200 in every case, denied sign-ins included; only
  // the waiter learns how it went.
  EXPECT_NE(answer.find("HTTP/1.1 200 OK\r\n"), std::string::npos) << answer;
  EXPECT_NE(answer.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
  EXPECT_EQ(body_of(answer), kSignedInPage);
  // Fixes the page's length in bytes, so a change to the page must change this number too.
  EXPECT_EQ(kSignedInPage.size(), 188u);
  auto result = waiting.get();
  // The bar marks a case that should succeed; the failure texts contain none.
  if (item.expected.find('|') != std::string::npos) {
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->code + "|" + result->state, item.expected);
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, item.expected);
  }
  EXPECT_TRUE(port_is_free(port));
}

// A repeated code takes its last value, so "one" then "two" gives "two". An empty state counts as
// missing. An error decides even when code and state are present, and its description is added in
// brackets only when there is one.
INSTANTIATE_TEST_SUITE_P(
    Visits, LoginCallbackTest,
    ::testing::Values(
        LoginVisitCase{"CodeAndState", "GET", "/desktop-login/callback?code=c1&state=s1", "c1|s1"},
        LoginVisitCase{"LastCodeWins", "GET", "/desktop-login/callback?code=one&state=s&code=two", "two|s"},
        LoginVisitCase{"PostIsLikeGet", "POST", "/desktop-login/callback?code=c&state=s", "c|s"},
        LoginVisitCase{"NoQuery", "GET", "/desktop-login/callback", "missing code or state"},
        LoginVisitCase{"EmptyState", "GET", "/desktop-login/callback?code=c&state=", "missing code or state"},
        LoginVisitCase{"Denied", "GET",
                       "/desktop-login/callback?error=access_denied&error_description=The+user+declined",
                       "sign-in failed: access_denied (The user declined)"},
        LoginVisitCase{"ErrorWithoutDescription", "GET", "/desktop-login/callback?error=server_error&code=c&state=s",
                       "sign-in failed: server_error"}),
    [](const auto& info) { return info.param.name; });

TEST(LoginCallbackWaitTest, TimesOutAndFreesThePort) {
  auto listener = bind_loopback_listener();
  ASSERT_TRUE(listener);
  const auto port = listener->port();
  // No visit is made, so the short limit is what ends the wait.
  auto result = wait_for_login_callback(std::move(*listener), 300ms);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "timeout");
  EXPECT_TRUE(port_is_free(port));
}

struct CalendarVisitCase {
  std::string name;
  std::string method;
  std::string target;
  int status;                    // the answer to this visit
  std::string outcome;           // "" while the wait goes on
  // Empty for visits that are turned away, whose answer has no body.
  std::string heading;
};

class CalendarCallbackTest : public ::testing::TestWithParam<CalendarVisitCase> {};

TEST_P(CalendarCallbackTest, AnswersEachVisit) {
  auto listener = bind_loopback_listener();
  ASSERT_TRUE(listener);
  const auto port = listener->port();
  // Shared ownership, because both this thread and the waiting one use the flag.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto waiting = std::async(std::launch::async, [l = std::move(*listener), cancel]() mutable {
    return wait_for_calendar_callback(std::move(l), "expected", cancel, 20s);
  });
  const auto& item = GetParam();
  auto answer = get(port, item.target, item.method);
  // "HTTP/1.1 " is 9 characters long, so the three after it are the status code.
  EXPECT_EQ(answer.substr(9, 3), std::to_string(item.status)) << answer;
  if (item.outcome.empty()) {
    EXPECT_EQ(body_of(answer), "");
    // A visit that was turned away leaves the waiter running; without this the test would sit out
    // the full 20 seconds.
    cancel->store(true);
    EXPECT_EQ(waiting.get().reason, "cancelled");
    return;
  }
  EXPECT_EQ(body_of(answer), calendar_page(item.heading));
  EXPECT_NE(answer.find("Cache-Control: no-store\r\n"), std::string::npos);
  EXPECT_NE(answer.find("Referrer-Policy: no-referrer\r\n"), std::string::npos);
  auto outcome = waiting.get();
  EXPECT_EQ(outcome.code ? "code:" + *outcome.code : outcome.reason, item.outcome);
  EXPECT_TRUE(port_is_free(port));
}

// The first state decides, so "other" followed by "expected" is refused with 400. A wrong method
// or path gives 404, including HEAD and POST, although the login callback accepts POST. With the
// right state, an error wins over a code: "access_denied" is reported as "denied", and an empty
// error or an empty code as "callback".
INSTANTIATE_TEST_SUITE_P(
    Visits, CalendarCallbackTest,
    ::testing::Values(
        CalendarVisitCase{"Code", "GET", "/?state=expected&code=abc", 200, "code:abc", "Return to Quorvil"},
        CalendarVisitCase{"WrongFirstState", "GET", "/?state=other&state=expected&code=abc", 400, "", ""},
        CalendarVisitCase{"NoState", "GET", "/?code=abc", 400, "", ""},
        CalendarVisitCase{"ErrorWinsOverCode", "GET", "/?state=expected&error=access_denied&code=abc", 200, "denied",
                          "Calendar was not connected"},
        CalendarVisitCase{"OtherError", "GET", "/?state=expected&error=", 200, "callback", "Calendar was not connected"},
        CalendarVisitCase{"EmptyCode", "GET", "/?state=expected&code=", 200, "callback", "Calendar was not connected"},
        CalendarVisitCase{"Head", "HEAD", "/?state=expected&code=abc", 404, "", ""},
        CalendarVisitCase{"Post", "POST", "/?state=expected&code=abc", 404, "", ""},
        CalendarVisitCase{"OtherPath", "GET", "/cb?state=expected&code=abc", 404, "", ""}),
    [](const auto& info) { return info.param.name; });

TEST(CalendarCallbackWaitTest, ACancelEndsTheWaitWithinAPoll) {
  // Covers a flag that is already set when the wait begins and one raised from outside after the
  // waiter was launched.
  for (bool before : {true, false}) {
    auto listener = bind_loopback_listener();
    ASSERT_TRUE(listener);
    auto cancel = std::make_shared<std::atomic<bool>>(before);
    auto waiting = std::async(std::launch::async, [l = std::move(*listener), cancel]() mutable {
      return wait_for_calendar_callback(std::move(l), "s", cancel, 20s);
    });
    const auto set_at = std::chrono::steady_clock::now();
    cancel->store(true);
    EXPECT_EQ(waiting.get().reason, "cancelled");
    // Far below the 20 second limit, so the wait can only have ended through the flag; the margin
    // leaves room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - set_at, 2s);
  }
}

}  // namespace
}  // namespace quorvil::account
