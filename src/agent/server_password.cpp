/*
 * Draws the process's password once, on first use, and builds the Basic header from that same
 * value, so the two cannot disagree.
 */
#include "agent/server_password.h"


#include <array>
#include <cstdint>
#include <fmt/format.h>
#include <span>

#include "core/base64.h"
#include "core/fatal.h"
#include "core/ids.h"

namespace quorvil::agent {

const std::string& agent_server_password() {
  // Initialisation of a local static is thread-safe, so concurrent first callers get one password.
  static const std::string password = [] {
    std::array<std::uint8_t, 24> drawn{};
    if (!core::fill_random(drawn)) {
      core::fatal_error("cannot draw the agent server's password from the system's random source");
    }
    std::string text;
    // Padding to two digits keeps the length fixed: byte 10 becomes "0a".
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
