/*
 * Builds the agent server's launch record for a given port and keeps environment entries in a list
 * searched from the front, which preserves the order in which they were set.
 */
#include "sidecars/sidecar_config.h"

#include "sidecars/runtime_discovery.h"

namespace quorvil::sidecars {

void LaunchEnvironment::set(std::string name, std::string value) {
  for (auto& [existing, existing_value] : m_entries) {
    if (existing == name) {
      existing_value = std::move(value);
      return;
    }
  }
  m_entries.emplace_back(std::move(name), std::move(value));
}

// Names are compared exactly, case included. The pointer aims into the entry list, so it must not
// be kept across a later `set`, which may move the entries.
const std::string* LaunchEnvironment::find(std::string_view name) const {
  for (const auto& [existing, value] : m_entries) {
    if (existing == name) return &value;
  }
  return nullptr;
}

core::Result<SidecarConfig> opencode_sidecar_config(std::uint16_t port) {
  auto executable = resolve_opencode_binary();
  // Without a binary there is no record at all: the error passes through unchanged.
  if (!executable) return std::unexpected(executable.error());
  SidecarConfig config;
  config.name = "opencode";
  config.executable = std::move(*executable);
  // The listener stays on loopback whatever the agent's own configuration says.
  config.args = {"serve", "--port", std::to_string(port), "--hostname", "127.0.0.1"};
  config.health_endpoint = "/global/health";
  config.startup_timeout = std::chrono::seconds(30);
  config.health_interval = std::chrono::milliseconds(500);
  config.port = port;
  return config;
}

}  // namespace quorvil::sidecars
