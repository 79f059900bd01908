/*
 * Lets one process per folder and name run, and hands later launches to it. An exclusive lock on a
 * file decides who that process is; the Unix socket beside it only carries messages. claim either
 * becomes the holder and starts a listening thread, or forwards its arguments as one line of JSON
 * and waits for the line "ok". The thread serves one connection at a time and runs the handler
 * itself, until the destructor wakes it through a pipe.
 */
#include "shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json.h"
#include "core/log.h"
#include "core/text.h"

namespace quorvil::shell {
namespace {

constexpr std::string_view kSingleInstanceLog = "quorvil::shell::single_instance";
// Covers reading and answering together, so a silent sender holds up those behind it for about two
// seconds at most.
constexpr auto kConnectionDeadline = std::chrono::seconds(2);

using Clock = std::chrono::steady_clock;

// Must be called before anything else can change errno; the callers below take the text before
// they close a descriptor.
std::string errno_text() { return std::strerror(errno); }

core::Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // The path needs room for its closing zero: with Linux's 108 bytes, 107 characters are the most
  // that fit.
  if (text.size() >= sizeof(address.sun_path)) {
    return core::fail(fmt::format("the single-instance socket path is too long: {}", text));
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

int remaining_ms(Clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  // Never negative, because poll takes a negative timeout as waiting for ever. Parts of a
  // millisecond are dropped, so 0.4 ms left gives 0.
  return left > 0 ? static_cast<int>(left) : 0;
}

// Writes all of `data` before the deadline.
bool send_all(int fd, std::string_view data, Clock::time_point end) {
  while (!data.empty()) {
    pollfd pfd{fd, POLLOUT, 0};
    if (::poll(&pfd, 1, remaining_ms(end)) <= 0) return false;
    // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE could
    // end the process.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    // send may take only part of the data; the rest goes out in the next turn, against the same
    // deadline.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads up to the first line end (not included), at most kMaxLaunchMessage bytes before it, by
// the deadline.
std::optional<std::string> read_line(int fd, Clock::time_point end) {
  std::string line;
  char buffer[4096];
  while (true) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, remaining_ms(end)) <= 0) return std::nullopt;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return std::nullopt;
    }
    // The sender closed before its line ended, so what came is incomplete and is dropped.
    if (n == 0) return std::nullopt;
    const size_t before = line.size();
    line.append(buffer, static_cast<size_t>(n));
    // Only the new bytes are searched, since the earlier ones are known to hold no line end.
    const auto newline = line.find('\n', before);
    if (newline != std::string::npos) line.resize(newline);
    // Checked after the cut, so a line of exactly kMaxLaunchMessage bytes passes. It is also
    // checked while no line end has come, which keeps a sender from growing the buffer without
    // limit.
    if (line.size() > kMaxLaunchMessage) return std::nullopt;
    if (newline != std::string::npos) return line;
  }
}

core::Result<int> connect_to(const std::filesystem::path& path) {
  auto address = QV_TRY(socket_address(path));
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return core::fail("socket: " + errno_text());
  // The socket does not block, so a connection still under way counts as success and the caller
  // polls until it can write. The caller also owns the returned descriptor.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
    auto error = errno_text();
    ::close(fd);
    return core::fail(error);
  }
  return fd;
}

// The hand-over's JSON carries only UTF-8 text.
core::Status check_launch_text(const LaunchArguments& launch) {
  for (std::size_t i = 0; i < launch.args.size(); ++i) {
    if (!core::is_valid_utf8(launch.args[i])) {
      return core::fail(fmt::format("argument {} is not UTF-8 text: the running Quorvil was not handed this launch", i),
                        std::string(kLaunchRefused));
    }
  }
  if (!core::is_valid_utf8(launch.cwd)) {
    return core::fail("the working folder's path is not UTF-8 text: the running Quorvil was not handed this launch",
                      std::string(kLaunchRefused));
  }
  return core::ok();
}

// Other members of the object are ignored, but a single argument that is not text rejects the
// whole message.
core::Result<LaunchArguments> parse_launch(std::string_view text) {
  auto json = QV_TRY(core::parse_json(text));
  if (!json.is_object() || !json.contains("args") || !json["args"].is_array() || !json.contains("cwd") ||
      !json["cwd"].is_string()) {
    return core::fail("not a launch message");
  }
  LaunchArguments launch;
  for (const auto& arg : json["args"]) {
    if (!arg.is_string()) return core::fail("not a launch message");
    launch.args.push_back(arg.get<std::string>());
  }
  launch.cwd = json["cwd"].get<std::string>();
  return launch;
}

}  // namespace

// One deadline spans connecting, sending and waiting for the answer. Text and size are checked
// before connecting, and their error codes tell claim that another try would fail the same way.
core::Status SingleInstance::forward(const std::filesystem::path& socket, const LaunchArguments& launch,
                                     std::chrono::milliseconds deadline) {
  auto end = Clock::now() + deadline;
  QV_TRY(check_launch_text(launch));
  core::Json message = {{"args", launch.args}, {"cwd", launch.cwd}};
  std::string text = core::to_compact_json(message);
  // The line end is added after this check, as read_line does not count it either.
  if (text.size() > kMaxLaunchMessage) {
    return core::fail(fmt::format("the launch message is {} bytes, more than the {} a running instance reads",
                                  text.size(), kMaxLaunchMessage),
                      std::string(kLaunchTooLarge));
  }
  text += '\n';
  auto fd = connect_to(socket);
  if (!fd) return std::unexpected(fd.error());
  pollfd pfd{*fd, POLLOUT, 0};
  bool sent = ::poll(&pfd, 1, remaining_ms(end)) > 0 && send_all(*fd, text, end);
  auto answer = sent ? read_line(*fd, end) : std::nullopt;
  ::close(*fd);
  // "ok" means that the message was read and understood; the handler has yet to run.
  if (!answer || *answer != "ok") return core::fail("the running instance did not take the launch");
  return core::ok();
}

core::Result<SingleInstance::Claim> SingleInstance::claim(const std::filesystem::path& folder, const std::string& name,
                                                          const LaunchArguments& self, Handler handler,
                                                          std::chrono::milliseconds deadline) {
  std::error_code ec;
  // Only a folder created here gets its permissions narrowed to the owner; one that exists keeps
  // its own.
  if (!std::filesystem::exists(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    if (ec) return core::fail(fmt::format("cannot create {}: {}", folder.string(), ec.message()));
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
  }
  auto lock_path = folder / (name + ".lock");
  auto socket_path = folder / (name + ".sock");
  // Reports a path that is too long before any lock is taken, and lets the address be dereferenced
  // unchecked further down.
  QV_TRY(socket_address(socket_path));

  // The lock belongs to the open file, so a child program that inherited the descriptor could keep
  // it held after this process ends; O_CLOEXEC prevents that.
  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return core::fail(fmt::format("cannot open {}: {}", lock_path.string(), errno_text()));

  auto end = Clock::now() + deadline;
  // The lock is tried again in each turn, so this process takes over if the holder ends while it
  // waits.
  while (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      auto error = errno_text();
      ::close(lock_fd);
      return core::fail(fmt::format("cannot lock {}: {}", lock_path.string(), error));
    }
    // Another instance holds the lock; it may still be opening its socket.
    auto forwarded = forward(socket_path, self, std::chrono::milliseconds(remaining_ms(end)));
    if (forwarded) {
      ::close(lock_fd);
      return Claim{nullptr, true};
    }
    if (forwarded.error().code == kLaunchTooLarge || forwarded.error().code == kLaunchRefused) {
      ::close(lock_fd);
      return std::unexpected(forwarded.error());
    }
    // Tested after the attempt, so even a deadline of zero tries to forward once.
    if (Clock::now() >= end) {
      ::close(lock_fd);
      return core::fail("another instance holds the single-instance lock but does not answer",
                        std::string(kHolderDidNotAnswer));
    }
    ::usleep(20'000);  // the holder is starting up; its socket appears within milliseconds
  }

  // We are the first: a socket left by an instance that died is stale.
  ::unlink(socket_path.c_str());
  auto address = *socket_address(socket_path);
  int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd < 0 || ::bind(listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(socket_path.c_str(), 0600) != 0 || ::listen(listen_fd, 8) != 0) {
    auto error = errno_text();
    if (listen_fd >= 0) ::close(listen_fd);
    ::close(lock_fd);
    return core::fail(fmt::format("cannot listen on {}: {}", socket_path.string(), error));
  }

  // From here the object owns both descriptors, and a failing pipe2 releases them through the
  // destructor.
  std::unique_ptr<SingleInstance> instance(new SingleInstance());
  instance->m_socket_path = socket_path;
  instance->m_lock_fd = lock_fd;
  instance->m_listen_fd = listen_fd;
  instance->m_handler = std::move(handler);
  if (::pipe2(instance->m_wake, O_CLOEXEC | O_NONBLOCK) != 0) return core::fail("pipe: " + errno_text());
  // Started last, because the loop reads the members without a lock. The raw pointer stays good
  // when the unique_ptr moves, and the destructor joins the thread before the object goes.
  instance->m_thread = std::thread([raw = instance.get()] { raw->listen_loop(); });
  return Claim{std::move(instance), false};
}

// The thread ends before its descriptors are closed, and the lock goes last: while it is held no
// other instance can bind the same path, so the socket removed is this one's. The wait includes a
// handler still running, so the handler must not destroy the object: a thread cannot join itself.
SingleInstance::~SingleInstance() {
  if (m_wake[1] >= 0) {
    char byte = 'x';
    [[maybe_unused]] auto n = ::write(m_wake[1], &byte, 1);
  }
  if (m_thread.joinable()) m_thread.join();
  if (m_listen_fd >= 0) {
    ::unlink(m_socket_path.c_str());
    ::close(m_listen_fd);
  }
  for (int fd : m_wake) {
    if (fd >= 0) ::close(fd);
  }
  if (m_lock_fd >= 0) ::close(m_lock_fd);
}

void SingleInstance::listen_loop() {
  while (true) {
    pollfd fds[2] = {{m_listen_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the socket, so a stop goes ahead of launches still waiting.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    serve_connection(fd);
    ::close(fd);
  }
}

void SingleInstance::serve_connection(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  // The kernel supplies the peer's user id, so it does not depend on anything the sender writes.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
    core::log::warn(kSingleInstanceLog, "refused a launch from another user", {{"uid", static_cast<long>(peer.uid)}});
    return;
  }
  auto end = Clock::now() + kConnectionDeadline;
  auto line = read_line(fd, end);
  if (!line) return;
  auto launch = parse_launch(*line);
  if (!launch) {
    core::log::warn(kSingleInstanceLog, "ignored a malformed launch message", {{"error", launch.error().message}});
    return;
  }
  // A sender that is gone has ended telling the person that the running instance did not
  // answer (this one was stopped, say): its launch is not carried out after all.
  if (!send_all(fd, "ok\n", end)) return;
  // Runs on the listening thread: the next connection waits until the handler returns, while this
  // sender already has its answer.
  if (m_handler) m_handler(std::move(*launch));
}

}  // namespace quorvil::shell
