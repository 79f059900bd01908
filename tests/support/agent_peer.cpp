#include "support/agent_peer.h"

#include <stdexcept>

namespace quorvil::testing {

agent::OpencodeAgentService agent_service_at(std::string base_url) {
  agent::OpencodeAgentService service;
  service.base_url = std::move(base_url);
  service.http = core::net::HttpClient::build().value();
  return service;
}

PeerProcess scripted_agent_peer(const TempDir& dir, const nlohmann::json& routes) {
  write_file(dir / "script.json", nlohmann::json{{"routes", routes}}.dump());
  auto peer = PeerProcess::start("http_peer.py", {"--script", (dir / "script.json").string()});
  if (!peer) throw std::runtime_error(peer.error().message);
  return std::move(*peer);
}

}  // namespace quorvil::testing
