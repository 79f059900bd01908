/*
 * Opens a listener on the loopback address and blocks until the browser comes back with the result
 * of a sign-in or a calendar authorisation. Both waits loop over next_visit against a fixed
 * steady-clock deadline: a visit to another path gets a 404 and the loop goes on, a fitting one
 * has its query decoded, gets its page and ends the wait. The listener is passed by value, so its
 * descriptor is closed on each way out. bind_loopback_listener must run first, as it yields the
 * listener and its port.
 */
#include "account/loopback.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "account/loopback_visit.h"
#include "core/text.h"

namespace quorvil::account {
namespace {

using Clock = std::chrono::steady_clock;

// Longest single wait for a connection in the calendar loop, so the cancel flag is looked at again
// even when no browser comes.
constexpr auto kCalendarPoll = std::chrono::milliseconds(200);

// The escapes become raw bytes first and UTF-8 is checked at the end, because one character may
// span several escapes: "%C3%A9" is valid only as a pair. A "%" without two hex digits after it
// stays as it is, so "5%+x" gives "5% x".
std::string decode_component(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      bytes.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size() && core::hex_digit_value(text[i + 1]) >= 0 && core::hex_digit_value(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(core::hex_digit_value(text[i + 1]) * 16 + core::hex_digit_value(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(text[i]);
    }
  }
  return core::sanitize_utf8(bytes);
}

std::string_view target_path(std::string_view target) { return target.substr(0, target.find('?')); }

std::string_view target_query(std::string_view target) {
  auto mark = target.find('?');
  return mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1);
}

// Cuts to whole milliseconds, so the last fraction counts as 0 and the next wait only looks
// without blocking.
std::chrono::milliseconds left_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? std::chrono::milliseconds(0) : left;
}

std::string login_failure(const std::string& error, const std::string& description) {
  if (description.empty()) return fmt::format("sign-in failed: {}", error);
  return fmt::format("sign-in failed: {} ({})", error, description);
}

}  // namespace

// Closes its own descriptor first, which would otherwise leak, and leaves -1 in the source so that
// one descriptor has one owner. Without the self test a self-move would close the listener.
LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
  if (this != &other) {
    close();
    m_fd = std::exchange(other.m_fd, -1);
    m_port = other.m_port;
  }
  return *this;
}

void LoopbackListener::close() {
  if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
}

// Pieces are cut before they are decoded, so an escaped separator stays in its value:
// "a=1&&b=x%26y" gives (a, 1) and (b, x&y). A piece without "=" becomes a key with an empty value;
// repeated keys are kept in order.
QueryPairs decode_query(std::string_view query) {
  QueryPairs pairs;
  while (!query.empty()) {
    auto end = query.find('&');
    std::string_view piece = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view{} : query.substr(end + 1);
    if (piece.empty()) continue;
    auto equals = piece.find('=');
    std::string_view key = piece.substr(0, equals);
    std::string_view value = equals == std::string_view::npos ? std::string_view{} : piece.substr(equals + 1);
    pairs.emplace_back(decode_component(key), decode_component(value));
  }
  return pairs;
}

std::optional<std::string> find_query_value(const QueryPairs& pairs, std::string_view name) {
  for (const auto& [key, value] : pairs) {
    if (key == name) return value;
  }
  return std::nullopt;
}

core::Result<LoopbackListener> bind_loopback_listener() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return core::fail(std::strerror(errno));
  // The port stays 0, which lets the system pick one; getsockname then writes the chosen port into
  // this same struct.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Copied before the close, which may overwrite errno.
    std::string text = std::strerror(errno);
    ::close(fd);
    return core::fail(std::move(text));
  }
  if (address.sin_family != AF_INET || address.sin_port == 0) {
    ::close(fd);
    return core::fail("non-ip listen addr");
  }
  return LoopbackListener(fd, ntohs(address.sin_port));
}

core::Result<LoginCallback> wait_for_login_callback(LoopbackListener listener, std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  while (true) {
    if (Clock::now() >= deadline) return core::fail("timeout");
    auto visit = next_visit(listener.fd(), left_until(deadline));
    if (!visit) return std::unexpected(visit.error());
    if (!*visit) continue;
    LoopbackVisit& request = **visit;
    if (target_path(request.target) != kLoginCallbackPath) {
      request.answer(404, "not found", {{"Content-Type", "text/plain; charset=UTF-8"}});
      continue;
    }
    std::string code, state, error, description;
    // A repeated key overwrites the earlier value here, while the calendar wait takes the first
    // one.
    for (auto& [key, value] : decode_query(target_query(request.target))) {
      if (key == "code") code = std::move(value);
      else if (key == "state") state = std::move(value);
      else if (key == "error") error = std::move(value);
      else if (key == "error_description") description = std::move(value);
    }
    request.answer(200, kSignedInPage, {{"Content-Type", "text/html; charset=utf-8"}});
    // An error outweighs a code that came with it. The state is handed back uncompared.
    if (!error.empty()) return core::fail(login_failure(error, description));
    if (!code.empty() && !state.empty()) return LoginCallback{std::move(code), std::move(state)};
    return core::fail("missing code or state");
  }
}

// The heading goes into the markup unescaped, so pass only text that is valid HTML. The script
// changes the tab's address to "/", which takes the code and state out of the address bar.
std::string calendar_page(std::string_view heading) {
  return fmt::format(
      "<!doctype html><meta charset=utf-8><title>{0}</title><h1>{0}</h1><p>You can close this tab.</p>"
      "<script>history.replaceState(null, '', '/')</script>",
      heading);
}

CalendarCallbackOutcome wait_for_calendar_callback(LoopbackListener listener, std::string expected_state,
                                                   std::shared_ptr<std::atomic<bool>> cancel,
                                                   std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  auto cancelled = [&] { return cancel && cancel->load(); };
  if (cancelled()) return {std::nullopt, "cancelled"};
  while (true) {
    if (Clock::now() >= deadline) return {std::nullopt, "timeout"};
    auto visit = next_visit(listener.fd(), std::min(kCalendarPoll, left_until(deadline)));
    if (!visit) return {std::nullopt, "callback"};
    if (*visit) {
      LoopbackVisit& request = **visit;
      if (request.method != "GET" || target_path(request.target) != "/") {
        request.answer(404, "", {});
      } else {
        auto pairs = decode_query(target_query(request.target));
        auto state = find_query_value(pairs, "state");
        // Tested before `error` and `code` are read, so a request with a foreign state can't end
        // the wait, not even with an error.
        if (!state || *state != expected_state) {
          request.answer(400, "", {});
        } else {
          CalendarCallbackOutcome outcome{std::nullopt, "callback"};
          if (auto error = find_query_value(pairs, "error")) {
            outcome.reason = *error == "access_denied" ? "denied" : "callback";
          } else if (auto code = find_query_value(pairs, "code"); code && !code->empty()) {
            outcome = {std::move(*code), ""};
          }
          const bool connected = outcome.code.has_value();
          request.answer(200, calendar_page(connected ? "Return to Quorvil" : "Calendar was not connected"),
                         {{"Content-Type", "text/html; charset=utf-8"},
                          {"Cache-Control", "no-store"},
                          {"Referrer-Policy", "no-referrer"}});
          return outcome;
        }
      }
    }
    // Reached only when no visit settled the wait, so a finished callback wins over a cancel set
    // at the same time.
    if (cancelled()) return {std::nullopt, "cancelled"};
  }
}

}  // namespace quorvil::account
