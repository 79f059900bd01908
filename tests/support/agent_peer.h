// A scripted stand-in for the agent server (tests/peers/http_peer.py), for the answers the
// real server does not give, and an agent service that talks to it.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/opencode_agent_service.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"

namespace quorvil::testing {

// A bare service whose base address is `base_url`, with a plain HTTP client.
agent::OpencodeAgentService agent_service_at(std::string base_url);

// A meeting summary job's profile as the product server gives it: version 64 times `fill`,
// its relay under `origin`, model gpt-6-sol over the responses protocol.
sidecars::ResolvedJobProfile summary_job_profile(const std::string& origin, char fill);

// A peer answering every route of `routes` ({"method","path","status","body"|"json"}) and,
// unless they script it, a quiet global event stream; the script is written into `dir`.
// Throws when the peer does not start.
PeerProcess scripted_agent_peer(const TempDir& dir, const nlohmann::json& routes);

}  // namespace quorvil::testing
