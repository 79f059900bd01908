/*
 * Reruns a single gtest case in a child process under `unshare -rn`, and catches there what the
 * case sends outwards. The parent starts its own executable with a filter for that case, then
 * turns the child's exit status and output into a pass, a failure or a skip. An environment
 * variable tells the child to run the body. In the child, OutsideCatcher sets up routes, binds its
 * sockets and leaves them to a thread that polls until the destructor writes to a pipe. That
 * thread and the callers share the list of caught entries under a mutex.
 */
#include "support/loopback_namespace.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/process.h"

namespace quorvil::testing {
namespace {

using namespace std::chrono_literals;
constexpr const char* kMarker = "QUORVIL_LOOPBACK_NAMESPACE";

// The `--` ends unshare's own options, so flags in `argv` reach the program. The marker is
// inherited through unshare, which keeps the child from starting a namespace in turn.
core::Result<core::ProcessOutput> in_namespace(std::vector<std::string> argv, std::chrono::milliseconds limit) {
  core::SpawnOptions options;
  options.argv = {"unshare", "-rn", "--"};
  options.argv.insert(options.argv.end(), argv.begin(), argv.end());
  options.env.emplace_back(kMarker, "1");
  return core::run_process(std::move(options), limit);
}

core::Status run_ip(const std::string& arguments) {
  core::SpawnOptions options;
  options.argv = {"sh", "-c", "ip " + arguments};
  auto ran = QV_TRY(core::run_process(std::move(options), 10s));
  if (!ran.status.success()) return core::fail(fmt::format("ip {}: {}", arguments, ran.err));
  return core::ok();
}

// A dual-stack socket bound to every address on `port`; -1 when it cannot be bound.
int bound_socket(int type, int port) {
  int fd = ::socket(AF_INET6, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // With IPV6_V6ONLY off the socket takes IPv4 peers too, whose addresses read in mapped form,
  // such as ::ffff:127.0.0.1.
  int off = 0;
  int on = 1;
  ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_any;
  address.sin6_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (type == SOCK_STREAM && ::listen(fd, 16) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string peer_text(const sockaddr_in6& peer) {
  char text[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET6, &peer.sin6_addr, text, sizeof text);
  return text;
}

}  // namespace

bool in_loopback_namespace() { return std::getenv(kMarker) != nullptr; }

void run_current_test_in_loopback_namespace() {
  auto probe = in_namespace({"ip", "link", "set", "lo", "up"}, 20s);
  // The probe's namespace ends with it, so lo is down again in the next one and start() has to
  // bring it up itself.
  if (!probe || !probe->status.success()) {
    GTEST_SKIP() << "no loopback-only network namespace here (unshare -rn, ip): "
                 << (probe ? probe->err : probe.error().message);
  }
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Resolved here because inside the child command the link would name whichever program reads it.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string name = fmt::format("{}.{}", info->test_suite_name(), info->name());
  auto ran = in_namespace({self, "--gtest_filter=" + name}, 280s);
  ASSERT_TRUE(ran) << ran.error().message;
  const std::string output = ran->out + ran->err;
  ASSERT_TRUE(ran->status.success()) << "in the namespace:\n" << output;
  // A skipped case also exits with success, so this must come before the search for the OK line.
  if (output.find("[  SKIPPED ]") != std::string::npos) GTEST_SKIP() << output;
  // The case's own line, not the run's summary: a desktop test's process ends right after its
  // last case, before the summary is written.
  ASSERT_NE(output.find("[       OK ] " + name + " ("), std::string::npos) << output;
}

core::Result<std::unique_ptr<OutsideCatcher>> OutsideCatcher::start() {
  // The kernel refuses routes on a device that is down, so lo comes up first. The `local` route
  // type then delivers any destination to sockets on this host.
  QV_TRY(run_ip("link set lo up"));
  QV_TRY(run_ip("route add local 0.0.0.0/0 dev lo"));
  QV_TRY(run_ip("-6 route add local ::/0 dev lo"));
  // From here on an early return destroys the catcher, which closes the sockets gathered so far.
  std::unique_ptr<OutsideCatcher> catcher(new OutsideCatcher());
  int udp = bound_socket(SOCK_DGRAM, 53);
  if (udp < 0) return core::fail("cannot listen on UDP port 53");
  catcher->m_udp.push_back(udp);
  for (int port : {53, 80, 443}) {
    int tcp = bound_socket(SOCK_STREAM, port);
    if (tcp < 0) return core::fail(fmt::format("cannot listen on TCP port {}", port));
    catcher->m_tcp.emplace_back(tcp, port);
  }
  if (::pipe2(catcher->m_stop, O_CLOEXEC) != 0) return core::fail("cannot make the stop pipe");
  // Started last: serve() reads the socket lists and the pipe without the lock, so they must not
  // change once it runs.
  catcher->m_thread = std::thread([raw = catcher.get()] { raw->serve(); });
  return catcher;
}

void OutsideCatcher::serve() {
  // Slot 0 is the stop pipe, then come the UDP sockets, then the TCP ones in m_tcp's order. With
  // one UDP socket, slot 3 maps to m_tcp[3 - 1 - 1], the entry for port 80.
  std::vector<pollfd> fds{{m_stop[0], POLLIN, 0}};
  for (int fd : m_udp) fds.push_back({fd, POLLIN, 0});
  for (const auto& [fd, port] : m_tcp) fds.push_back({fd, POLLIN, 0});
  for (;;) {
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents != 0) return;
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if ((fds[i].revents & POLLIN) == 0) continue;
      sockaddr_in6 peer{};
      socklen_t length = sizeof peer;
      std::string entry;
      if (i <= m_udp.size()) {
        char buffer[1500];
        // The datagram's content is unused, but it has to be read or poll would report it again at
        // once.
        if (::recvfrom(fds[i].fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &length) < 0) continue;
        entry = "udp 53 from " + peer_text(peer);
      } else {
        int accepted = ::accept4(fds[i].fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (accepted < 0) continue;
        ::close(accepted);
        entry = fmt::format("tcp {} from {}", m_tcp[i - 1 - m_udp.size()].second, peer_text(peer));
      }
      std::lock_guard lock(m_mutex);
      m_caught.push_back(std::move(entry));
    }
  }
}

std::vector<std::string> OutsideCatcher::caught() const {
  std::lock_guard lock(m_mutex);
  return m_caught;
}

OutsideCatcher::~OutsideCatcher() {
  // Not joinable when start() failed early. Otherwise the byte wakes poll, and the join comes
  // before the closes so that the thread never polls a closed descriptor.
  if (m_thread.joinable()) {
    (void)::write(m_stop[1], "x", 1);
    m_thread.join();
  }
  for (int fd : {m_stop[0], m_stop[1]}) {
    if (fd >= 0) ::close(fd);
  }
  for (int fd : m_udp) ::close(fd);
  for (const auto& [fd, port] : m_tcp) ::close(fd);
}

}  // namespace quorvil::testing
