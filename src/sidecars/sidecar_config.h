// How a sidecar process is launched and probed: the record the sidecar manager keeps per
// sidecar, and the agent server's record for a port.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"

namespace quorvil::sidecars {

// Environment entries in the order they were set; setting a name again replaces its value in
// place, so each name has one value.
class LaunchEnvironment {
 public:
  void set(std::string name, std::string value);
  const std::string* find(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& entries() const { return m_entries; }

  bool operator==(const LaunchEnvironment&) const = default;

 private:
  std::vector<std::pair<std::string, std::string>> m_entries;
};

struct SidecarConfig {
  std::string name;
  std::filesystem::path executable;
  std::vector<std::string> args;
  std::string health_endpoint;
  std::optional<std::filesystem::path> working_directory;
  std::chrono::milliseconds startup_timeout{0};
  std::chrono::milliseconds health_interval{0};
  // Set on top of the inherited environment.
  LaunchEnvironment environment;
  std::uint16_t port = 0;
  // When set, each run gets a temporary folder of its own below this folder as its TMPDIR
  // (sidecars/run_folder.h), removed when the run has ended.
  std::optional<std::filesystem::path> temporary_parent;
};

// "opencode serve --port <port> --hostname 127.0.0.1", probed at "/global/health"; fails with
// the not-found text of resolve_opencode_binary.
core::Result<SidecarConfig> opencode_sidecar_config(std::uint16_t port);

}  // namespace quorvil::sidecars
