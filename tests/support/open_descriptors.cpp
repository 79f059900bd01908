/*
 * Reads a process's descriptor table from /proc and, for this process, sorts its TCP sockets by
 * which end carries a given port. The port lookup first takes a listing, then asks the kernel
 * about each listed socket by number.
 */
#include "support/open_descriptors.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace quorvil::testing {

std::map<int, std::string> open_descriptors(pid_t pid) {
  std::map<int, std::string> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string name = entry.path().filename().string();
    int fd = -1;
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc{}) continue;
    std::error_code gone;
    const auto target = std::filesystem::read_symlink(entry.path(), gone);
    // A descriptor can be closed between the listing and this read; its link is then gone and it
    // is left out.
    if (!gone) found.emplace(fd, target.string());
  }
  return found;
}

bool closes_on_exec(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

namespace {

// The port of one end of a TCP socket, or none.
std::optional<std::uint16_t> port_of(int fd, int (*end)(int, sockaddr*, socklen_t*)) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (end(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return std::nullopt;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  // Unix sockets also show as "socket:" in /proc, and end here without a port.
  return std::nullopt;
}

}  // namespace

PortSockets sockets_on_port(std::uint16_t port) {
  PortSockets found;
  for (const auto& [fd, target] : open_descriptors(::getpid())) {
    if (!target.starts_with("socket:")) continue;
    if (port_of(fd, ::getsockname) == port) found.own.push_back(closes_on_exec(fd));
    // A listener has no peer, so this query fails for it and it counts in `own` alone. A
    // connection with the port at both ends counts in both lists.
    if (port_of(fd, ::getpeername) == port) found.reaching.push_back(closes_on_exec(fd));
  }
  return found;
}

}  // namespace quorvil::testing
