// One agent server and one fake model for all the cases of a suite that can share them. The
// cases work in one root folder and talk to one port; the server is started once, through the
// program's own start and a sidecar manager kept for the suite, and between two cases it is put
// back as it was when it had just started: its configuration as it started (which also ends
// whatever a case left running on it), no path grants, the model's record and holds cleared,
// and the program's memory of having checked its routing dropped. The server is either the
// program's (started through a sidecar manager) or, for the cases that talk to a server
// launched from its launch description, launched so once for the suite. A case whose subject
// is the server's start, stop or supervision keeps a server of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "agent/opencode_agent_service.h"
#include "core/error.h"
#include "sidecars/sidecar_manager.h"
#include "support/agent_server.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"

namespace quorvil::testing {

class SharedAgentRun {
 public:
  SharedAgentRun();
  ~SharedAgentRun();
  SharedAgentRun(const SharedAgentRun&) = delete;
  SharedAgentRun& operator=(const SharedAgentRun&) = delete;

  const std::filesystem::path& root() const { return m_root; }
  // The cases' working folder, in whose .quorvil the server keeps its home and logs.
  std::filesystem::path work() const { return m_root / "work"; }
  std::uint16_t port() const { return m_port; }
  const std::shared_ptr<sidecars::SidecarManager>& manager() const { return m_manager; }

  // The fake model, started on first use.
  core::Result<const PeerProcess*> model();

  // Before a case: the root emptied of what the last case left, all but the server's home
  // and its temporary folder.
  void clear_case_files() const;

  // Starts the server for the first service asked for, through that service's sidecar manager,
  // and keeps its configuration file as it was once the server had started.
  core::Status ensure_started(const agent::OpencodeAgentService& service);
  // Launches the server from the first service's launch description on the suite's port, as
  // AgentServer does, and keeps its configuration file as it was then; the server's address.
  // A run whose server was started through a manager refuses.
  core::Result<std::string> ensure_launched(const agent::OpencodeAgentService& service);

  // After a case: the server and the model put back as they were once started. Fails when the
  // server does not answer; the run is of no further use then.
  core::Status reset();

 private:
  TempDir m_dir;
  std::filesystem::path m_root;
  std::uint16_t m_port;
  std::shared_ptr<sidecars::SidecarManager> m_manager = std::make_shared<sidecars::SidecarManager>();
  std::optional<PeerProcess> m_model;
  // Reads the configuration file once the server has started, for `service`.
  core::Status keep_started_config(const agent::OpencodeAgentService& service);

  // The service that started the server, and its configuration file then.
  std::optional<agent::OpencodeAgentService> m_service;
  std::string m_started_config;
  // The server launched from the launch description, when it was launched so.
  std::optional<AgentServer> m_launched;
};

}  // namespace quorvil::testing
