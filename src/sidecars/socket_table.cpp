/*
 * Tells whether a process holds a TCP socket listening on a port by joining two kernel views: the
 * inodes of the sockets listening there, and the socket links among the process's open
 * descriptors. The inodes come from a netlink query per address family, with the /proc table as
 * fallback. A lookup that failed is kept as nullopt, apart from an empty list, which means that
 * nobody listens; the final answer is false for both. The asynchronous entry point moves all this
 * blocking work to the blocking pool.
 */
#include "sidecars/socket_table.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <charconv>
#include <fmt/format.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "core/text.h"

namespace quorvil::sidecars {
namespace {

// The socket state the kernel writes for a listening socket.
constexpr unsigned kListenState = 0x0A;
// local address, remote address, state, queues, timer, retransmits, uid, timeout, inode.
constexpr std::size_t kInodeField = 9;

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    at = line.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) break;
    // The last field has no blank after it; `min` turns the resulting npos into the end of the
    // line.
    const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
    fields.push_back(line.substr(at, end - at));
    at = end;
  }
  return fields;
}

template <typename Number>
std::optional<Number> number_of(std::string_view text, int base) {
  Number value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole text has to be consumed: "12x" is refused, and so is a number too large for
  // `Number`.
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool all_hex(std::string_view text) {
  return std::ranges::all_of(text, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
  });
}

// "0100007F:1000" (IPv4) or 32 hex digits, a colon and the port (IPv6): the port.
std::optional<std::uint16_t> local_port(std::string_view address) {
  const std::size_t colon = address.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view host = address.substr(0, colon);
  const std::string_view port = address.substr(colon + 1);
  // The host is checked for shape only and never decoded, so a listener on any local address
  // counts. In "0100007F:1000" the port is hexadecimal and gives 4096.
  if ((host.size() != 8 && host.size() != 32) || port.size() != 4 || !all_hex(host)) return std::nullopt;
  return number_of<std::uint16_t>(port, 16);
}

std::optional<std::string> read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

// The listening inodes of one table; a table the system does not have (tcp6 without IPv6)
// holds none.
std::optional<std::vector<std::uint64_t>> table_inodes(const char* path, std::uint16_t port, bool optional) {
  auto text = read_whole(path);
  if (!text) {
    // Only a file that is really absent counts as an empty table; one that exists but cannot be
    // read stays unknown.
    if (optional && ::access(path, F_OK) != 0) return std::vector<std::uint64_t>{};
    return std::nullopt;
  }
  return parse_listening_inodes(*text, port);
}

// The inodes of one address family's TCP sockets listening on the port, as the kernel's socket
// diagnostics give them. Only the listening sockets are walked, where reading the /proc table
// walks every connection of the machine (tens of milliseconds on a busy one). None when the
// kernel does not answer so.
std::optional<std::vector<std::uint64_t>> diag_listening_inodes(std::uint8_t family, std::uint16_t port) {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return std::nullopt;
  // Closes the socket on each of the return paths below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.header.nlmsg_seq = 1;
  message.request.sdiag_family = family;
  message.request.sdiag_protocol = IPPROTO_TCP;
  // The field is a bit mask with one bit per state: state 10 becomes 1 << 10, or 0x400.
  message.request.idiag_states = 1u << kListenState;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof message)) {
    return std::nullopt;
  }
  std::vector<std::uint64_t> inodes;
  alignas(nlmsghdr) char buffer[16384];
  for (;;) {
    // A dump may arrive in several datagrams, so reading goes on until NLMSG_DONE. If it breaks
    // off earlier, the inodes gathered so far are discarded, as a partial list could miss the
    // listener.
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    int left = static_cast<int>(got);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, left); header = NLMSG_NEXT(header, left)) {
      if (header->nlmsg_type == NLMSG_DONE) return inodes;
      if (header->nlmsg_type == NLMSG_ERROR) return std::nullopt;
      // The length is checked before the payload is read as an inet_diag_msg; shorter messages and
      // those of other types are skipped.
      if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
      const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
      // The request narrows by state but not by port, so the port is compared here, after
      // conversion from network byte order.
      if (found->idiag_state == kListenState && ntohs(found->id.idiag_sport) == port && found->idiag_inode != 0) {
        inodes.push_back(found->idiag_inode);
      }
    }
  }
}

// The listening inodes of one family, from the diagnostics or else from its /proc table.
std::optional<std::vector<std::uint64_t>> listening_inodes(std::uint8_t family, std::uint16_t port) {
  // An empty list is a valid answer and is returned as it is; only nullopt leads to the /proc
  // table.
  if (auto asked = diag_listening_inodes(family, port)) return asked;
  if (family == AF_INET) return table_inodes("/proc/self/net/tcp", port, false);
  return table_inodes("/proc/self/net/tcp6", port, true);
}

bool holds_socket(std::uint32_t pid, const std::vector<std::uint64_t>& inodes) {
  const std::string folder = fmt::format("/proc/{}/fd", pid);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  // The folder cannot be opened when the process is gone or its descriptors may not be read; both
  // count as not holding the socket.
  if (!dir) return false;
  char target[64];
  while (const dirent* entry = ::readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;
    const ssize_t length = ::readlinkat(::dirfd(dir.get()), entry->d_name, target, sizeof target);
    // `readlinkat` adds no terminator and cuts long targets silently, so a result that fills the
    // buffer is skipped. A socket link with a 20-digit inode needs only 29 bytes.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) continue;
    std::string_view link(target, static_cast<std::size_t>(length));
    if (!link.starts_with("socket:[") || !link.ends_with(']')) continue;
    // Nine characters surround the digits, eight in front and one behind: "socket:[12345]" has 14,
    // so 5 are taken from position 8.
    auto inode = number_of<std::uint64_t>(link.substr(8, link.size() - 9), 10);
    if (inode && std::ranges::find(inodes, *inode) != inodes.end()) return true;
  }
  return false;
}

}  // namespace

std::optional<std::vector<std::uint64_t>> parse_listening_inodes(std::string_view table, std::uint16_t port) {
  std::vector<std::uint64_t> inodes;
  bool heading = true;
  for (std::string_view rest = table; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (heading) {
      heading = false;
      continue;
    }
    if (core::trim(line).empty()) continue;
    const auto fields = fields_of(line);
    // One malformed line makes the whole table unknown instead of being skipped, since the skipped
    // line might have been the listener.
    if (fields.size() <= kInodeField || !fields[0].ends_with(':')) return std::nullopt;
    const auto local = local_port(fields[1]);
    const auto state = fields[3].size() == 2 ? number_of<unsigned>(fields[3], 16) : std::nullopt;
    const auto inode = number_of<std::uint64_t>(fields[kInodeField], 10);
    if (!local || !local_port(fields[2]) || !state || !inode) return std::nullopt;
    if (*local == port && *state == kListenState && *inode != 0) inodes.push_back(*inode);
  }
  // Text without even a heading line is not a table, so it is unknown rather than empty.
  if (heading) return std::nullopt;
  return inodes;
}

bool process_holds_listener(std::uint32_t pid, std::uint16_t port) {
  if (pid == 0) return false;
  auto v4 = listening_inodes(AF_INET, port);
  auto v6 = listening_inodes(AF_INET6, port);
  // Both families must be known, even if one alone already has a listener; otherwise the answer is
  // false.
  if (!v4 || !v6) return false;
  v4->insert(v4->end(), v6->begin(), v6->end());
  if (v4->empty()) return false;
  return holds_socket(pid, *v4);
}

core::Task<bool> process_listens_on(std::uint32_t pid, std::uint16_t port) {
  auto job = [pid, port] { return process_holds_listener(pid, port); };
  co_return co_await core::Runtime::global().run_blocking(std::move(job));
}

}  // namespace quorvil::sidecars
