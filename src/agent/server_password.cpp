#include "agent/server_password.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <fmt/format.h>
#include <span>

#include "core/base64.h"
#include "core/fatal.h"

namespace quorvil::agent {

const std::string& agent_server_password() {
  static const std::string password = [] {
    std::array<std::uint8_t, 24> drawn{};
    std::size_t filled = 0;
    while (filled < drawn.size()) {
      ssize_t got = ::getrandom(drawn.data() + filled, drawn.size() - filled, 0);
      if (got < 0) {
        if (errno == EINTR) continue;
        core::fatal_error("cannot draw the agent server's password from the system's random source");
      }
      filled += static_cast<std::size_t>(got);
    }
    std::string text;
    for (std::uint8_t byte : drawn) text += fmt::format("{:02x}", byte);
    return text;
  }();
  return password;
}

std::string agent_server_authorization() {
  std::string credentials = fmt::format("{}:{}", kAgentServerUser, agent_server_password());
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(credentials.data()), credentials.size());
  return "Basic " + core::base64_encode(bytes);
}

}  // namespace quorvil::agent
