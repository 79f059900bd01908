/*
 * Gets each peer from one long-lived Python host, reached over a Unix socket. A start opens a new
 * connection to the host, sends one JSON line with three descriptors attached, and reads back a
 * JSON line that brings the peer's pidfd; the peer's own first output line then gives its port.
 * One deadline, fixed on entry, is handed to each wait for a line. The host is state shared by the
 * whole program behind a mutex, and is replaced when it has ended or cannot be connected to.
 */
#include "support/peer_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <mutex>

#include "core/environment.h"
#include "core/json.h"
#include "core/process.h"

namespace quorvil::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Zero or negative once the time has passed. The cast drops fractions, so 0.9 ms left counts as 0,
// which first_line takes as expired.
std::chrono::milliseconds left_until(Clock::time_point until) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
}

// The first line read from `fd` before `until`, without its newline: `read_some` reads what is
// there into a buffer of the size given, and `who` names the writer in the errors.
template <class ReadSome>
core::Result<std::string> first_line(int fd, Clock::time_point until, const std::string& who, ReadSome read_some) {
  std::string line;
  while (line.find('\n') == std::string::npos) {
    const auto left = left_until(until);
    if (left.count() <= 0) return core::fail(fmt::format("{} printed no line within its deadline", who));
    pollfd pfd{fd, POLLIN, 0};
    const int rc = ::poll(&pfd, 1, static_cast<int>(left.count()));
    // A timeout or an interrupted poll goes back to the deadline check at the top of the loop,
    // which decides when to give up.
    if (rc <= 0) continue;
    char buffer[256];
    const ssize_t got = read_some(buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return core::fail(fmt::format("{} ended before printing its line", who));
    line.append(buffer, static_cast<std::size_t>(got));
  }
  // Whatever arrived after the newline in the same read is dropped: "8080\nready" gives "8080".
  return line.substr(0, line.find('\n'));
}

core::Result<std::string> first_line(int fd, Clock::time_point until, const std::string& who) {
  return first_line(fd, until, who, [fd](char* buffer, std::size_t size) { return ::read(fd, buffer, size); });
}

// The Python process that forks this program's peers, started with the first of them; it ends
// when this program does (its standard input closes).
struct PeerHost {
  core::ChildProcess child;
  // Without the leading zero byte of an abstract socket name, which connect_host puts in front.
  std::string socket_name;
};

// Held over the check, the start and the connect, so that threads starting peers at the same time
// share one host instead of each starting their own.
std::mutex g_host_mutex;
// Kept to the end of the program: its end is what ends the host.
PeerHost* g_host = nullptr;

// The caller holds g_host_mutex. g_host is replaced only after the new host has printed its name,
// so a failed start leaves the earlier value in place.
core::Result<std::string> start_host(Clock::time_point until) {
  core::SpawnOptions options;
  options.argv = {"/usr/bin/python3", "-u", std::string(QUORVIL_TEST_DIR) + "/peers/peer_host.py"};
  options.pipe_stdin = true;
  options.pipe_stdout = true;
  auto child = QV_TRY(core::ChildProcess::spawn(options));
  auto name = QV_TRY(first_line(child.stdout_fd(), until, "the peer host"));
  if (name.empty()) return core::fail("the peer host printed no socket name");
  delete g_host;
  g_host = new PeerHost{std::move(child), name};
  return name;
}

core::Result<core::UniqueFd> connect_host(const std::string& name) {
  core::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return core::fail(fmt::format("no socket for the peer host: {}", std::strerror(errno)));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (name.size() + 1 > sizeof address.sun_path) return core::fail("the peer host's socket name is too long");
  // The first byte of sun_path stays zero, which puts the name in Linux's abstract namespace, with
  // no file behind it. The length must end with the name, since further zero bytes would count as
  // part of it: "abc" takes the offset of sun_path plus 4.
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0)
    return core::fail(fmt::format("the peer host does not answer: {}", std::strerror(errno)));
  return socket;
}

// A connection to the host, started (again, when the one before ended) as needed.
core::Result<core::UniqueFd> host_connection(Clock::time_point until) {
  std::lock_guard lock(g_host_mutex);
  // A host that still runs but cannot be connected to is replaced as well: control then falls
  // through to start_host.
  if (g_host && !g_host->child.try_wait()) {
    if (auto connected = connect_host(g_host->socket_name)) return connected;
  }
  return connect_host(QV_TRY(start_host(until)));
}

// Read at each start, because the host's own environment dates from its launch and would miss
// variables a test has set since. An entry is split at its first '=', so "A=b=c" gives A the value
// "b=c"; one with nothing before the '=' is left out.
core::Json environment_now() {
  core::Json env = core::Json::object();
  for (const std::string& entry : core::environment_entries()) {
    const auto equals = entry.find('=');
    if (equals != std::string::npos && equals > 0) env[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  return env;
}

// The descriptors go out with the first bytes that sendmsg accepts, so after a short send the rest
// of the line follows as plain data. MSG_NOSIGNAL turns a host that has gone into an error here
// instead of a SIGPIPE that would end the test program.
core::Status send_request(int socket, const std::string& line, const std::array<int, 3>& fds) {
  iovec part{const_cast<char*>(line.data()), line.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 3)] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int) * 3);
  std::memcpy(CMSG_DATA(header), fds.data(), sizeof(int) * 3);
  ssize_t sent = -1;
  do {
    sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) return core::fail(fmt::format("the peer host took no request: {}", std::strerror(errno)));
  if (auto rest = core::write_all(socket, std::string_view(line).substr(static_cast<std::size_t>(sent))))
    return core::fail(fmt::format("the peer host took no request: {}", rest.message()));
  return {};
}

// The host's answer: the peer's pidfd, or the host's error.
core::Result<core::UniqueFd> read_answer(int socket, Clock::time_point until) {
  core::UniqueFd pidfd;
  // Stands in for read(), which would discard a descriptor sent along with the bytes.
  // MSG_CMSG_CLOEXEC keeps the received pidfd out of programs this process executes later.
  const auto receive = [&](char* buffer, std::size_t size) {
    iovec part{buffer, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    for (cmsghdr* header = got < 0 ? nullptr : CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
      if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS && header->cmsg_len == CMSG_LEN(sizeof(int))) {
        int fd = -1;
        std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
        pidfd = core::UniqueFd(fd);
      }
    }
    return got;
  };
  const std::string line = QV_TRY(first_line(socket, until, "the peer host", receive));
  // With exceptions off, malformed text parses to a value that is no object, and so ends in the
  // error below that quotes the line.
  const auto answer = core::Json::parse(line, nullptr, false);
  if (answer.is_object() && answer.contains("error") && answer["error"].is_string())
    return core::fail(fmt::format("the peer host refused the peer: {}", answer["error"].get<std::string>()));
  if (!answer.is_object() || !answer.contains("pid") || pidfd.get() < 0)
    return core::fail(fmt::format("the peer host answered {}", line));
  return pidfd;
}

// A pidfd stays bound to its process, so a signal cannot hit another one that has since been given
// the same id.
int pidfd_signal(int pidfd, int signo) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signo, nullptr, 0)); }

// A pidfd polls readable once its process has ended. The peer is the host's child, not this
// program's, so waitpid is no option here. A timeout of -1 waits without limit.
bool ended_within(int pidfd, int timeout_ms) {
  pollfd pfd{pidfd, POLLIN, 0};
  int rc = 0;
  do {
    rc = ::poll(&pfd, 1, timeout_ms);
  } while (rc < 0 && errno == EINTR);
  return rc != 0;
}

}  // namespace

core::Result<PeerProcess> PeerProcess::start(std::string_view script, std::vector<std::string> args,
                                             std::chrono::milliseconds deadline) {
  const auto until = Clock::now() + deadline;
  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  // Close-on-exec matters for the write end of the peer's input: a copy inherited by another
  // program would keep that input open after the destructor closes it.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) return core::fail(fmt::format("no pipe for peer {}: {}", script, std::strerror(errno)));
  core::UniqueFd in_read(in_pipe[0]), in_write(in_pipe[1]);
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return core::fail(fmt::format("no pipe for peer {}: {}", script, std::strerror(errno)));
  core::UniqueFd out_read(out_pipe[0]), out_write(out_pipe[1]);

  std::error_code no_folder;
  const auto folder = std::filesystem::current_path(no_folder);
  if (no_folder) return core::fail(fmt::format("no working folder for peer {}: {}", script, no_folder.message()));
  const core::Json request = {{"script", std::string(QUORVIL_TEST_DIR) + "/peers/" + std::string(script)},
                              {"args", args},
                              {"cwd", folder.string()},
                              {"env", environment_now()}};
  auto connection = QV_TRY(host_connection(until));
  QV_TRY(send_request(connection.get(), request.dump() + "\n", {in_read.get(), out_write.get(), STDERR_FILENO}));
  PeerProcess peer;
  // From here on, each early return destroys `peer` with its pidfd set, so a peer that prints no
  // valid port is stopped too.
  peer.m_pidfd = QV_TRY(read_answer(connection.get(), until));
  // The peer holds its own ends now: its output ends when it does.
  (void)in_read.close();
  (void)out_write.close();
  peer.m_stdin = std::move(in_write);
  peer.m_stdout = std::move(out_read);

  const std::string who = fmt::format("peer {}", script);
  auto line = QV_TRY(first_line(peer.m_stdout.get(), until, who));
  unsigned port = 0;
  auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), port);
  // The whole line has to be a number from 1 to 65535; "8080 ready" stops the parse early and is
  // refused.
  if (ec != std::errc{} || end != line.data() + line.size() || port == 0 || port > 65535)
    return core::fail(fmt::format("{} printed no port: {}", who, line));
  peer.m_port = static_cast<std::uint16_t>(port);
  return peer;
}

PeerProcess::~PeerProcess() {
  if (m_pidfd.get() < 0) return;
  (void)m_stdin.close();
  // The peer has two seconds to end after SIGTERM before it is killed, and the wait after SIGKILL
  // has no limit. When SIGTERM cannot be delivered, as to a peer already gone, there is nothing to
  // wait for.
  if (pidfd_signal(m_pidfd.get(), SIGTERM) == 0 && !ended_within(m_pidfd.get(), 2000)) {
    (void)pidfd_signal(m_pidfd.get(), SIGKILL);
    (void)ended_within(m_pidfd.get(), -1);
  }
}

std::string PeerProcess::url(std::string_view path, std::string_view scheme) const {
  return fmt::format("{}://127.0.0.1:{}{}", scheme, m_port, path);
}

}  // namespace quorvil::testing
