// A plain TCP client for what a well-behaved HTTP client would never send: raw request bytes
// out, one response (its head and Content-Length body) in.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quorvil::testing {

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
  // A move takes the bytes read past the last response along with the socket.
  RawConnection(RawConnection&& other) noexcept
      : m_fd(std::exchange(other.m_fd, -1)), m_eof(other.m_eof), m_rest(std::move(other.m_rest)) {}
  RawConnection& operator=(RawConnection&& other) noexcept {
    if (this != &other) {
      if (m_fd >= 0) ::close(m_fd);
      m_fd = std::exchange(other.m_fd, -1);
      m_eof = other.m_eof;
      m_rest = std::move(other.m_rest);
    }
    return *this;
  }
  ~RawConnection() {
    if (m_fd >= 0) ::close(m_fd);
  }

  // The port this end of the connection is bound to.
  std::uint16_t local_port() const {
    sockaddr_in self{};
    socklen_t size = sizeof self;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&self), &size) != 0) return 0;
    return ntohs(self.sin_port);
  }

  void send(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Reads one response: the head, then as many body bytes as Content-Length says.
  std::string read_response(std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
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
  bool closed_by_peer(std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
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

// A response's status, Content-Type and body as a RawConnection read it.
struct HttpReply {
  int status = 0;
  std::string content_type;
  std::string body;
};

inline HttpReply parse_http_reply(const std::string& raw) {
  HttpReply reply;
  if (raw.size() < 12) return reply;
  reply.status = std::stoi(raw.substr(9, 3));
  const auto end = raw.find("\r\n\r\n");
  const auto type = raw.find("Content-Type: ");
  if (type != std::string::npos && type < end) {
    reply.content_type = raw.substr(type + 14, raw.find("\r\n", type) - type - 14);
  }
  if (end != std::string::npos) reply.body = raw.substr(end + 4);
  return reply;
}

}  // namespace quorvil::testing
