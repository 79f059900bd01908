/*
 * Takes one connection from the listener, reads its HTTP request head and later writes the single
 * reply. next_visit waits for the connection, cuts the method and target out of the request line
 * and hands the descriptor to a LoopbackVisit; answer sends the reply and closes it, or the
 * destructor does when no answer was given. The wait given to next_visit covers only the arrival
 * of a connection: reading the request has its own deadline on top.
 */
#include "account/loopback_visit.h"

#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "core/net/http_client.h"

namespace quorvil::account {
namespace {

using Clock = std::chrono::steady_clock;

// A visit that opens a connection and sends nothing does not hold the wait for longer.
constexpr auto kRequestHeadWait = std::chrono::seconds(5);
// Tested before each read of up to 4096 bytes, so the buffer can grow to 16384 + 4096 = 20480
// bytes before the request is given up.
constexpr std::size_t kMaxHead = 16 * 1024;
constexpr std::size_t kMaxBody = 64 * 1024;

// The time left is worked out anew after a signal, so interruptions don't lengthen the wait. A
// deadline already past still polls once with 0 and sees what is ready.
int poll_for(int fd, short events, Clock::time_point deadline) {
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd entry{fd, events, 0};
    int ready = ::poll(&entry, 1, static_cast<int>(std::max<long long>(left, 0)));
    if (ready < 0 && errno == EINTR) continue;
    return ready;
  }
}

std::size_t content_length(std::string_view head) {
  std::string lower(head);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  auto at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  // 17 is the length of the searched text, whose leading line break keeps it from matching inside
  // another header's name. A value that is no number or overflows leaves 0.
  auto begin = lower.find_first_not_of(' ', at + 17);
  std::size_t value = 0;
  if (begin == std::string::npos) return 0;
  std::from_chars(lower.data() + begin, lower.data() + lower.size(), value);
  return value;
}

// The request head, with the body (when declared and small) read away so the answer reaches
// the browser before the connection closes; nullopt for a connection that sent none.
std::optional<std::string> read_request_head(int fd) {
  const auto deadline = Clock::now() + kRequestHeadWait;
  std::string data;
  char buffer[4096];
  std::size_t head_end = std::string::npos;
  while (head_end == std::string::npos) {
    if (data.size() > kMaxHead || poll_for(fd, POLLIN, deadline) <= 0) return std::nullopt;
    ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
    if (got <= 0) return std::nullopt;
    data.append(buffer, static_cast<std::size_t>(got));
    head_end = data.find("\r\n\r\n");
  }
  const std::size_t wanted = std::min(content_length(data.substr(0, head_end)), kMaxBody);
  // The 4 bytes are the separator after the head: with head_end 100 and 120 bytes read, 16 body
  // bytes are already in. A body that stops early is no failure.
  while (data.size() - head_end - 4 < wanted && poll_for(fd, POLLIN, deadline) > 0) {
    ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
    if (got <= 0) break;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  data.resize(head_end);
  return data;
}

}  // namespace

LoopbackVisit::~LoopbackVisit() {
  if (fd >= 0) ::close(fd);
}

void LoopbackVisit::answer(int status, std::string_view body,
                           const std::vector<std::pair<std::string, std::string>>& headers) {
  if (fd < 0) return;
  std::string text = fmt::format("HTTP/1.1 {}\r\n", core::net::status_text(status));
  for (const auto& [name, value] : headers) text += fmt::format("{}: {}\r\n", name, value);
  text += fmt::format("Content-Length: {}\r\nConnection: close\r\n\r\n", body.size());
  text.append(body);
  std::size_t sent = 0;
  while (sent < text.size()) {
    // Without MSG_NOSIGNAL a browser that has gone away would raise SIGPIPE, which ends the
    // process by default.
    ssize_t wrote = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    sent += static_cast<std::size_t>(wrote);
  }
  ::shutdown(fd, SHUT_WR);
  ::close(std::exchange(fd, -1));
}

core::Result<std::optional<LoopbackVisit>> next_visit(int listener_fd, std::chrono::milliseconds wait) {
  if (listener_fd < 0) return core::fail("the listener is closed");
  int ready = poll_for(listener_fd, POLLIN, Clock::now() + wait);
  if (ready < 0) return core::fail(std::strerror(errno));
  if (ready == 0) return std::optional<LoopbackVisit>{};
  int connection = ::accept4(listener_fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) {
    // These leave the listener usable, so the caller may simply wait again.
    if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) return std::optional<LoopbackVisit>{};
    return core::fail(std::strerror(errno));
  }
  auto head = read_request_head(connection);
  if (!head) {
    ::close(connection);
    return std::optional<LoopbackVisit>{};
  }
  // "GET /?code=x HTTP/1.1" has its spaces at 3 and 12, which gives the method "GET" and the
  // 8-character target "/?code=x".
  std::string_view line = std::string_view(*head).substr(0, head->find("\r\n"));
  auto first = line.find(' ');
  auto second = first == std::string_view::npos ? std::string_view::npos : line.find(' ', first + 1);
  if (second == std::string_view::npos) {
    ::close(connection);
    return std::optional<LoopbackVisit>{};
  }
  return std::optional<LoopbackVisit>(
      LoopbackVisit(connection, std::string(line.substr(0, first)), std::string(line.substr(first + 1, second - first - 1))));
}

}  // namespace quorvil::account
