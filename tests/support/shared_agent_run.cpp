/*
 * Keeps one agent server and one model peer running across test cases and returns them to their
 * starting state between cases. The server starts either through a manager (ensure_started) or
 * directly (ensure_launched), and asking for the other way afterwards fails. Both ways end in
 * keep_started_config, which records the service and its configuration file, and reset() writes
 * that copy back. A set m_service therefore means that the server runs and its configuration is
 * known.
 */
#include "support/shared_agent_run.h"

#include <fmt/format.h>

#include <chrono>

#include "agent/agent_http.h"
#include "agent/sidecar_start.h"
#include "agent/verified_routing.h"
#include "core/replace_file.h"
#include "support/net_helpers.h"
#include "support/profile_peer.h"
#include "support/run_task.h"

namespace quorvil::testing {
namespace {

namespace fs = std::filesystem;
constexpr std::chrono::seconds kServerLimit{60};

// The server's global configuration file, in the configuration folder of its launch.
fs::path global_config_file(const agent::OpencodeAgentService& service) {
  // Without XDG_CONFIG_HOME in the launch environment the path is empty.
  const std::string* folder = service.sidecar.environment.find("XDG_CONFIG_HOME");
  return folder == nullptr ? fs::path() : fs::path(*folder) / "opencode" / "opencode.json";
}

// A request to the server with its password; the answer's body, or why there is none.
core::Result<std::string> ask_server(const agent::OpencodeAgentService& service, std::string method,
                                     std::string_view path, std::string body = "") {
  core::net::HttpRequest request = agent::agent_request(service, std::move(method), path, "", kServerLimit);
  if (!body.empty()) {
    request.body = std::move(body);
    request.header("Content-Type", "application/json");
  }
  auto answer = run(service.http->send(std::move(request)), kServerLimit);
  if (!answer) return core::fail(fmt::format("the agent server did not answer {}: {}", path, answer.error().message));
  // Any status but 200 is an error, other 2xx answers included, and its body goes into the
  // message.
  if (answer->status != 200) {
    return core::fail(fmt::format("the agent server answered {} with {}: {}", path, answer->status, answer->body));
  }
  return std::move(answer->body);
}

}  // namespace

SharedAgentRun::SharedAgentRun() : m_root(fs::canonical(m_dir.path())), m_port(free_tcp_port()) {}

SharedAgentRun::~SharedAgentRun() {
  // A server started through the program's own manager is stopped through it.
  if (m_service && !m_launched && m_service->sidecar_manager && m_service->sidecar_manager != m_manager) {
    run(m_service->sidecar_manager->stop_all_sidecars(), kServerLimit);
  }
  run(m_manager->stop_all_sidecars(), kServerLimit);
}

core::Result<const PeerProcess*> SharedAgentRun::model() {
  // Started at the first request and kept; a failed start leaves m_model empty, so the next call
  // tries again.
  if (!m_model) m_model.emplace(QV_TRY(PeerProcess::start("model_peer.py")));
  return &*m_model;
}

// Empties the root between cases but keeps `tmp` and, inside the work folder, `.quorvil`. The work
// folder itself stays, though its other contents go.
void SharedAgentRun::clear_case_files() const {
  for (const auto& entry : fs::directory_iterator(m_root)) {
    if (entry.path() == m_root / "tmp") continue;
    if (entry.path() != work()) {
      fs::remove_all(entry.path());
      continue;
    }
    for (const auto& inner : fs::directory_iterator(entry.path())) {
      if (inner.path() != work() / ".quorvil") fs::remove_all(inner.path());
    }
  }
}

core::Status SharedAgentRun::ensure_started(const agent::OpencodeAgentService& service) {
  if (m_launched) return core::fail("the shared agent server was launched, not started through a manager");
  // Later calls return here without starting anything, whatever service they pass.
  if (m_service) return core::ok();
  agent::OpencodeAgentService patient = service;
  patient.sidecar = with_patient_start(service.sidecar);
  auto started = run(agent::start(patient), kAgentStartLimit + kServerLimit);
  if (!started) return core::fail(started.error().message());
  // Records the caller's service, not the copy whose start was made patient.
  return keep_started_config(service);
}

core::Result<std::string> SharedAgentRun::ensure_launched(const agent::OpencodeAgentService& service) {
  if (m_service && !m_launched) return core::fail("the shared agent server was started through a manager");
  if (m_launched) return m_launched->base_url();
  AgentServer server = QV_TRY(AgentServer::launch(service.sidecar, kAgentStartLimit, m_port));
  agent::OpencodeAgentService launched = service;
  // The server's own address replaces the one in the caller's service, so the configuration
  // request here and those of reset() reach it.
  launched.base_url = server.base_url();
  QV_TRY(keep_started_config(launched));
  // Set last: if keeping the configuration fails, neither m_service nor m_launched is set and a
  // later call can launch again.
  m_launched.emplace(std::move(server));
  return m_launched->base_url();
}

core::Status SharedAgentRun::keep_started_config(const agent::OpencodeAgentService& service) {
  // The server completes its configuration file when it first reads it.
  QV_TRY(ask_server(service, "GET", "/global/config"));
  // Read after the request above, so the copy holds the completed file and not the one the launch
  // wrote.
  m_started_config = read_file(global_config_file(service));
  m_service = service;
  return core::ok();
}

core::Status SharedAgentRun::reset() {
  if (m_service) {
    // A new configuration disposes every instance of the server, which ends what still runs.
    QV_TRY(core::replace_file(global_config_file(*m_service), m_started_config, 0600));
    QV_TRY(ask_server(*m_service, "PATCH", "/global/config", "{}"));
    // Grants a case left behind would carry over to the next one, so the file becomes an empty
    // list. A launch that names no such file skips this.
    if (const std::string* grants = m_service->sidecar.environment.find("QUORVIL_USER_GRANTS_FILE")) {
      QV_TRY(core::replace_file(*grants, "[]", 0600));
    }
    agent::forget_verified_routing(m_service->base_url);
  }
  // The model peer is reset even when no server was started, since a case may use it alone.
  if (m_model) reset_peer(*m_model);
  return core::ok();
}

}  // namespace quorvil::testing
