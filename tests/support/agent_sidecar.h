// A test against the real agent server with the fake model provider: the service is built
// from a relay key file naming the model peer, the server is launched from its launch
// description, and requests can be sent to it directly.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/opencode_agent_service.h"
#include "core/net/http_client.h"
#include "sidecars/sidecar_manager.h"
#include "support/agent_server.h"
#include "support/scoped_cwd.h"
#include "support/shared_agent_run.h"

namespace quorvil::testing {

class AgentSidecarTestBase : public AgentRootTest {
 protected:
  static constexpr std::chrono::seconds kTurnLimit{60};

  // A request to the server (its path in `request.url`), with the server password unless
  // `authorized` is false. Throws when no answer comes.
  core::net::HttpResponse send(core::net::HttpRequest request, bool authorized = true);
  core::net::HttpResponse post_json(const std::string& path, const nlohmann::json& body);

  // Builds the service from a relay key file naming the model peer and launches the server.
  void launch_with_relay(std::uint16_t model_port);

  // Points the server at the fake model: the provider "fake" with "fake-model", and the agent
  // "notetaker" that by default may edit without asking, so that only the filesystem guard
  // stands between a tool call and the disk. "fake" joins the server's enabled providers.
  void route_to_model(std::uint16_t model_port,
                      const nlohmann::json& permission = {{"edit", "allow"}, {"bash", "deny"}, {"webfetch", "deny"}});

  // A new agent session in `directory`.
  std::string create_agent_session(const std::string& directory, const std::string& title);

  // The lines of the event log <root>/events.log, parsed.
  std::vector<nlohmann::json> stage_lines();

  std::optional<agent::OpencodeAgentService> service;
  std::optional<AgentServer> server;
};

// A test whose agent server the program starts itself, through its own sidecar manager, for
// the account scope 0, in <root>/work; every server is stopped at the end. A suite whose cases
// share one server and one fake model (SharedAgentRun) says so in shares_server(): its
// server, started with the suite's first service, is put back as it started after each case
// and stopped after the suite.
class ProgramAgentTest : public AgentSidecarTestBase {
 protected:
  void SetUp() override;
  void TearDown() override;
  static void TearDownTestSuite();

  virtual bool shares_server() const { return false; }

  // A service on a free port whose relay is the model peer; nothing listens there yet. With a
  // shared server: on the suite's port.
  agent::OpencodeAgentService relay_service(std::uint16_t model_port);
  // The key file of such a service.
  std::string relay_key_text(std::uint16_t model_port);

  // The server and the fake model of a suite that shares them.
  SharedAgentRun& shared_server() { return *shared_run(); }
  // `model` the suite's fake model and `service` relayed through it to the suite's server,
  // which the first case that asks starts.
  void relay_through_shared_model(const PeerProcess*& model);
  // The suite's fake model, started on first use (a fixture may take it as it is built);
  // throws when it does not start.
  const PeerProcess& shared_model();
  // For the cases whose agent server the program starts from a key file: writes `key_file`,
  // relayed through the suite's model to the suite's port, and starts the suite's server from
  // it as the program does, through the program's own sidecar manager, so that the program's
  // starts in the cases find it running and take it. `service` is that service.
  void start_shared_from_key_file(const std::filesystem::path& key_file);
  // For the cases that talk to a server launched from its launch description: `service` built
  // from a relay key file naming the model peer at `model_port`, and the suite's server
  // launched from it as launch_with_relay launches one, by the first case that asks.
  void launch_shared_with_relay(std::uint16_t model_port);

  std::optional<ScopedCwd> cwd;
  std::shared_ptr<sidecars::SidecarManager> manager = std::make_shared<sidecars::SidecarManager>();

 private:
  static std::unique_ptr<SharedAgentRun>& shared_run();
};

}  // namespace quorvil::testing
