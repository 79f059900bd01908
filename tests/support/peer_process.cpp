#include "support/peer_process.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fmt/format.h>
#include <functional>
#include <thread>

namespace quorvil::testing {

core::Result<PeerProcess> PeerProcess::start(std::string_view script, std::vector<std::string> args,
                                             std::chrono::milliseconds deadline) {
  core::SpawnOptions options;
  options.argv = {"/usr/bin/python3", "-u", std::string(QUORVIL_TEST_DIR) + "/peers/" + std::string(script)};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  // The peer ends when its standard input closes, so a test that dies leaves none behind.
  options.pipe_stdin = true;
  options.pipe_stdout = true;
  auto child = QV_TRY(core::ChildProcess::spawn(options));

  std::string line;
  auto until = std::chrono::steady_clock::now() + deadline;
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return core::fail(fmt::format("peer {} printed no port within {} ms", script, deadline.count()));
    pollfd pfd{child.stdout_fd(), POLLIN, 0};
    int rc = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) continue;
    char buffer[64];
    ssize_t got = ::read(child.stdout_fd(), buffer, sizeof buffer);
    if (got <= 0) return core::fail(fmt::format("peer {} ended before printing its port", script));
    line.append(buffer, static_cast<std::size_t>(got));
  }
  unsigned port = 0;
  auto [end, ec] = std::from_chars(line.data(), line.data() + line.find('\n'), port);
  if (ec != std::errc{} || port == 0 || port > 65535)
    return core::fail(fmt::format("peer {} printed no port: {}", script, line));
  return PeerProcess(std::move(child), static_cast<std::uint16_t>(port));
}

PeerProcess::~PeerProcess() {
  if (m_child.pid() > 0) {
    m_child.close_stdin();
    m_child.terminate(std::chrono::seconds(2));
  }
}

std::string PeerProcess::url(std::string_view path, std::string_view scheme) const {
  return fmt::format("{}://127.0.0.1:{}{}", scheme, m_port, path);
}

}  // namespace quorvil::testing
