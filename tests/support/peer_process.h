// A fake remote service for one test: a Python peer from tests/peers listening on 127.0.0.1;
// its port is read from the first line it prints. The peers of one test program are forked by
// one Python process that imported their libraries once (tests/peers/peer_host.py). The peer
// stops when this object goes away.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/file_io.h"
#include "support/wait.h"

namespace quorvil::testing {

class PeerProcess {
 public:
  // Starts tests/peers/<script> with Debian's /usr/bin/python3 and `args`, in this program's
  // folder and environment of the moment; fails when the peer has not printed its port within
  // `deadline`.
  static core::Result<PeerProcess> start(std::string_view script, std::vector<std::string> args = {},
                                         std::chrono::milliseconds deadline = std::chrono::seconds(60));

  PeerProcess(PeerProcess&&) noexcept = default;
  PeerProcess& operator=(PeerProcess&&) noexcept = default;
  ~PeerProcess();

  std::uint16_t port() const { return m_port; }
  // "<scheme>://127.0.0.1:<port><path>"
  std::string url(std::string_view path = "/", std::string_view scheme = "http") const;

 private:
  PeerProcess() = default;
  // Its standard input (the peer ends when it closes), its standard output and a pidfd.
  core::UniqueFd m_stdin;
  core::UniqueFd m_stdout;
  core::UniqueFd m_pidfd;
  std::uint16_t m_port = 0;
};

}  // namespace quorvil::testing
