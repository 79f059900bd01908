// Which agent server run was last found carrying a given routing. Reading and comparing the
// server's configuration costs a request per check; while the sidecar manager still holds
// the same server (same address, same pid) and the expected routing is unchanged, an earlier
// positive compare stands. Starting, replacing or losing the server, or any failed call to
// it, forgets the answer so the next check reads the configuration again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agent/opencode_agent_service.h"
#include "core/runtime.h"

namespace quorvil::agent {

// A digest of what a server must carry: the job registration document and its provider id.
std::size_t registration_fingerprint(const nlohmann::json& document, std::string_view provider_id);
// A digest of the provider routing as one named compare sees it: address and key (the key
// itself is never kept).
std::size_t routing_fingerprint(std::string_view compare, std::string_view api_base, std::string_view api_key);

// Whether the server at `base_url` run as `pid` was found carrying `fingerprint`.
bool routing_verified(const std::string& base_url, std::uint32_t pid, std::size_t fingerprint);
void remember_verified_routing(const std::string& base_url, std::uint32_t pid, std::size_t fingerprint);
// Drops every remembered answer for the server at `base_url`.
void forget_verified_routing(const std::string& base_url);

// The server the service's manager holds now, and whether that run is known to carry the
// fingerprint. A compare made after this is remembered for `pid`, the run it looked at.
struct RunCheck {
  std::optional<std::uint32_t> pid;
  bool verified = false;
};
core::Task<RunCheck> check_current_run(const OpencodeAgentService& service, std::size_t fingerprint);
// Remembers a positive compare for the run `check` saw (none held: nothing kept).
void remember_run(const OpencodeAgentService& service, const RunCheck& check, std::size_t fingerprint);

}  // namespace quorvil::agent
