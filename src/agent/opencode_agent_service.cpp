#include "agent/opencode_agent_service.h"

#include <fmt/format.h>

#include "agent/agent_environment.h"
#include "agent/agent_home.h"
#include "agent/agent_plugins.h"
#include "agent/enabled_providers.h"
#include "agent/summary_cache_plugin.h"
#include "agent/event_log.h"
#include "core/log.h"
#include "host/check_seam.h"
#include "sidecars/runtime_discovery.h"

namespace quorvil::agent {
namespace {

constexpr std::string_view kServiceTarget = "quorvil::agent::service";

std::shared_ptr<core::net::HttpClient> agent_http_client() {
  core::net::HttpClientOptions options;
  options.use_proxy = false;
  options.reuse_connections = false;
  // A turn keeps its message request and event streams open for minutes.
  options.own_threads = true;
  if (auto client = core::net::HttpClient::build(options)) return *client;
  auto fallback = core::net::HttpClient::build();
  return fallback ? *fallback : nullptr;
}

}  // namespace

std::shared_ptr<sidecars::SidecarManager> process_sidecar_manager() {
  static const auto manager = std::make_shared<sidecars::SidecarManager>(
      [](std::string_view line) { AgentEventLog::process_log().append_line(line); });
  return manager;
}

OpencodeAgentService create_opencode_agent_service(const settings::OpencodeConfig& config) {
  OpencodeAgentService service;
  const std::optional<host::AgentServerBinding> binding = host::check_seam().agent_server_binding();
  // A watched run talks to the agent server it binds, on the port it holds for it.
  const std::uint16_t port = binding ? binding->port : config.port;
  const std::string configured_base = binding ? fmt::format("http://127.0.0.1:{}", port) : config.base_url;
  service.base_url = normalized_agent_base_url(configured_base, port);
  core::log::info(kServiceTarget, fmt::format("Creating OpencodeAgentService with base URL: {}", service.base_url));
  service.credentials = select_provider_credentials(config);
  service.port = port;
  service.sidecar_manager = process_sidecar_manager();

  if (auto launch = sidecars::opencode_sidecar_config(port)) {
    service.sidecar = std::move(*launch);
  } else {
    service.launch_error = launch.error().message;
    service.sidecar.name = "opencode";
    service.sidecar.port = port;
  }
  service.sidecar.working_directory = sidecars::project_root_dir();
  service.account_scope = current_account_scope();

  std::optional<std::filesystem::path> managed_home;
  if (config.override_global_config) {
    std::filesystem::path home = sidecar_home_dir(service.account_scope);
    managed_home = home;
    if (auto guard = install_fs_guard(sidecars::find_resources_dir(), home); !guard) {
      service.guard_error = guard.error().message;
    }
    if (auto cache = install_summary_cache_plugin(home, settings::product_server_base_url()); !cache) {
      core::log::warn(kServiceTarget, "Meeting summary cache optimization is unavailable",
                      {{"error", cache.error().message}});
    }
    if (auto seeded = seed_agent_config_folder(home); !seeded) {
      core::log::warn(kServiceTarget, "agent configuration folder not seeded", {{"error", seeded.error().message}});
    }
    // Without the list the server would answer with its own hosted providers: it is not started.
    if (auto enabled = seed_enabled_providers(home, service.credentials); !enabled && !service.guard_error) {
      service.guard_error = fmt::format("{}: {}", kProviderListRefusal, enabled.error().message);
    }
    set_managed_environment(service.sidecar.environment, service.account_scope, home, service.credentials);
    service.model = config.model;
  }
  set_tool_environment(service.sidecar.environment);
  // Never the system's temporary folder: what the server leaves there goes with its run.
  service.sidecar.temporary_parent = server_temporary_parent(managed_home);

  if (binding && binding->isolated_root) {
    service.self_check_root = *binding->isolated_root;
    service.self_check_flag = binding->file_tools;
  }
  service.agent = config.agent;
  service.tools_json = config.tools_json;
  service.variant = config.variant;
  service.http = agent_http_client();
  return service;
}

std::string turn_directory(const OpencodeAgentService& service) {
  return service.directory ? *service.directory : agent_directory();
}

}  // namespace quorvil::agent
