// The agent server answers every route, event streams included, only with HTTP Basic auth
// (user "opencode") when it is started with a password. One random password is drawn per
// program run, kept in memory only and shared by every agent service of the process: it is
// never written to disk or logged.
#pragma once

#include <string>

namespace quorvil::agent {

inline constexpr std::string_view kAgentServerUser = "opencode";

// 48 lower-case hexadecimal digits (192 random bits), the same for the whole run.
const std::string& agent_server_password();

// "Basic " and the base64 of "opencode:<password>", for the Authorization header.
std::string agent_server_authorization();

}  // namespace quorvil::agent
