/*
 * Builds the two ends of a scripted agent conversation: a service pointed at a given address, and
 * a peer process that answers from a JSON script. The job profile ties a model job to a relay
 * address below the same kind of origin. The peer reads its routes from a file, so that file is
 * written before the process starts.
 */
#include "support/agent_peer.h"

#include <algorithm>
#include <stdexcept>

namespace quorvil::testing {

agent::OpencodeAgentService agent_service_at(std::string base_url) {
  agent::OpencodeAgentService service;
  service.base_url = std::move(base_url);
  service.http = core::net::HttpClient::build().value();
  return service;
}

sidecars::ResolvedJobProfile summary_job_profile(const std::string& origin, char fill) {
  sidecars::ResolvedJobProfile job;
  job.version = std::string(64, fill);
  job.job = "meeting_summary";
  // The version is part of the relay path, so it has to be set first.
  job.relay_base = origin + "/api/model-job-relay/" + job.version + "/meeting_summary/v1";
  job.profile.model = "gpt-6-sol";
  job.profile.protocol = "responses";
  job.profile.context_window = 200000;
  job.profile.output_limit = 16000;
  return job;
}

PeerProcess scripted_agent_peer(const TempDir& dir, const nlohmann::json& routes) {
  nlohmann::json all = routes;
  // Only the path is compared, so a route for "/global/event" with any method keeps the default
  // stream out.
  const bool has_events = std::any_of(routes.begin(), routes.end(),
                                      [](const nlohmann::json& route) { return route.value("path", "") == "/global/event"; });
  if (!has_events) {
    // As the real server: an event stream that greets and then stays open.
    const std::string greeting = "data: {\"payload\":{\"type\":\"server.connected\",\"properties\":{}}}\n\n";
    // The greeting goes out at once; the empty second chunk waits 3,600,000 ms, one hour, and so
    // holds the stream open.
    all.push_back({{"method", "GET"},
                   {"path", "/global/event"},
                   {"headers", {{"Content-Type", "text/event-stream"}}},
                   {"chunks", nlohmann::json::array({{{"data", greeting}}, {{"data", ""}, {"delay_ms", 3'600'000}}})}});
  }
  write_file(dir / "script.json", nlohmann::json{{"routes", all}}.dump());
  auto peer = PeerProcess::start("http_peer.py", {"--script", (dir / "script.json").string()});
  if (!peer) throw std::runtime_error(peer.error().message);
  return std::move(*peer);
}

}  // namespace quorvil::testing
