// A fake remote service for one test: a Python peer from tests/peers started as a child
// process on 127.0.0.1; its port is read from the first line it prints. The peer stops when
// this object goes away.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/process.h"
#include "support/wait.h"

namespace quorvil::testing {

class PeerProcess {
 public:
  // Starts tests/peers/<script> with Debian's /usr/bin/python3 and `args`; fails when the
  // peer has not printed its port within `deadline`.
  static core::Result<PeerProcess> start(std::string_view script, std::vector<std::string> args = {},
                                         std::chrono::milliseconds deadline = std::chrono::seconds(20));

  PeerProcess(PeerProcess&&) noexcept = default;
  PeerProcess& operator=(PeerProcess&&) noexcept = default;
  ~PeerProcess();

  std::uint16_t port() const { return m_port; }
  // "<scheme>://127.0.0.1:<port><path>"
  std::string url(std::string_view path = "/", std::string_view scheme = "http") const;

 private:
  PeerProcess(core::ChildProcess child, std::uint16_t port) : m_child(std::move(child)), m_port(port) {}
  core::ChildProcess m_child;
  std::uint16_t m_port = 0;
};

}  // namespace quorvil::testing
