// A loopback TCP port that nobody listens on, for servers the tests and benchmarks start.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <random>

namespace quorvil::testing {

// Free at the time of asking; nothing when no socket could be bound. The port comes from below
// the kernel's ephemeral range (32768 and up here), at a random place: a port the kernel handed
// out with bind(0) could be handed out again, to another test's connection or server, in the
// seconds before the server that was told it binds it; these ports the kernel never hands out
// of its own, so only another test choosing the same one at random could collide.
inline std::optional<std::uint16_t> free_loopback_port() {
  constexpr std::uint16_t kFirst = 20000;
  constexpr std::uint16_t kCount = 12000;
  thread_local std::mt19937 pick{std::random_device{}()};
  const auto start = static_cast<std::uint16_t>(std::uniform_int_distribution<int>(0, kCount - 1)(pick));
  for (std::uint16_t tried = 0; tried < 200; ++tried) {
    const auto port = static_cast<std::uint16_t>(kFirst + (start + tried * 997) % kCount);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (bound) return port;
  }
  return std::nullopt;
}

}  // namespace quorvil::testing
