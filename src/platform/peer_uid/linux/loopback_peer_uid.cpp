// The socket table is asked through sock_diag netlink, as `ss` asks it, for the one socket of
// the exact connection; where netlink is refused, /proc/net/tcp is read instead.
#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/file_io.h"
#include "platform/peer_uid/peer_uid.h"

namespace quorvil::platform {
namespace {

struct Endpoint {
  in_addr address{};
  std::uint16_t port = 0;  // host order
};

struct Connection {
  Endpoint client;  // the socket whose owner is asked for
  Endpoint server;
};

std::optional<Connection> connection_of(const core::net::HttpConnectionEnds& ends) {
  Connection connection;
  if (inet_pton(AF_INET, ends.remote_address.c_str(), &connection.client.address) != 1) return std::nullopt;
  if (inet_pton(AF_INET, ends.local_address.c_str(), &connection.server.address) != 1) return std::nullopt;
  connection.client.port = ends.remote_port;
  connection.server.port = ends.local_port;
  return connection;
}

// nullopt: netlink could not be asked; a value holding nullopt: asked, and no such socket.
std::optional<std::optional<std::uint32_t>> ask_netlink(const Connection& connection) {
  core::UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (fd.get() < 0) return std::nullopt;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof(message);
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.header.nlmsg_seq = 1;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  message.request.id.idiag_sport = htons(connection.client.port);
  message.request.id.idiag_dport = htons(connection.server.port);
  std::memcpy(message.request.id.idiag_src, &connection.client.address, sizeof(in_addr));
  std::memcpy(message.request.id.idiag_dst, &connection.server.address, sizeof(in_addr));
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd.get(), &message, sizeof(message), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) < 0) {
    return std::nullopt;
  }
  alignas(nlmsghdr) std::array<char, 8192> reply{};
  const ssize_t got = ::recv(fd.get(), reply.data(), reply.size(), 0);
  if (got < 0) return std::nullopt;
  int remaining = static_cast<int>(got);
  // NLMSG_OK compares the header's unsigned length with the int count it is given.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
  for (auto* header = reinterpret_cast<nlmsghdr*>(reply.data()); NLMSG_OK(header, remaining);
       header = NLMSG_NEXT(header, remaining)) {
    if (header->nlmsg_type == NLMSG_ERROR) {
      const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
      // No such socket is an answer; any other refusal sends the caller to /proc.
      if (header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) && error->error == -ENOENT) {
        return std::optional<std::uint32_t>();
      }
      return std::nullopt;
    }
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
    const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    if (socket->id.idiag_sport == htons(connection.client.port) &&
        socket->id.idiag_dport == htons(connection.server.port) &&
        std::memcmp(socket->id.idiag_src, &connection.client.address, sizeof(in_addr)) == 0 &&
        std::memcmp(socket->id.idiag_dst, &connection.server.address, sizeof(in_addr)) == 0) {
      return std::optional<std::uint32_t>(socket->idiag_uid);
    }
  }
#pragma GCC diagnostic pop
  return std::optional<std::uint32_t>();
}

// "0100007F:1132" as /proc/net/tcp writes an address: the address's four bytes as one
// native-order word, then the port.
std::string proc_endpoint(const Endpoint& endpoint) {
  std::uint32_t word = 0;
  std::memcpy(&word, &endpoint.address, sizeof(word));
  char text[16];
  std::snprintf(text, sizeof(text), "%08X:%04X", word, static_cast<unsigned>(endpoint.port));
  return text;
}

std::optional<std::uint32_t> ask_proc(const Connection& connection) {
  std::ifstream table("/proc/net/tcp");
  if (!table) return std::nullopt;
  const std::string client = proc_endpoint(connection.client);
  const std::string server = proc_endpoint(connection.server);
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits;
    std::uint32_t uid = 0;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) continue;
    if (local == client && remote == server) return uid;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> loopback_peer_uid(const core::net::HttpConnectionEnds& ends) {
  auto connection = connection_of(ends);
  if (!connection) return std::nullopt;
  if (auto asked = ask_netlink(*connection)) return *asked;
  return ask_proc(*connection);
}

}  // namespace quorvil::platform
