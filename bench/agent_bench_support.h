// What the agent benchmarks share: the agent server's configuration on a free port, and a scratch
// data root (the program's data, artifact and XDG folders and the working directory) that is
// removed afterwards.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "settings/api_keys_config.h"
#include "support/free_port.h"

namespace quorvil::bench {

namespace fs = std::filesystem;

// The agent server on a free port, its model traffic through a relay: credentials the
// expected-state check can compare.
inline quorvil::settings::OpencodeConfig relay_agent_config() {
  quorvil::settings::OpencodeConfig config = quorvil::settings::default_opencode_config();
  config.override_global_config = true;
  config.base_url.clear();  // the address follows the port
  config.use_velterand_server = true;
  config.server_base_url = "http://127.0.0.1:9";
  config.user_token = "relay-token";
  auto port = quorvil::testing::free_loopback_port();
  if (!port) std::abort();
  config.port = *port;
  return config;
}

class StartScratch {
 public:
  StartScratch() {
    std::string pattern = (fs::temp_directory_path() / "quorvil-agent-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    m_path = pattern;
    ::setenv("XDG_DATA_HOME", (m_path / "xdg").c_str(), 1);
    ::setenv("QUORVIL_DATA_DIR", (m_path / "data").c_str(), 1);
    ::setenv("QUORVIL_ARTIFACTS_DIR", (m_path / "artifacts").c_str(), 1);
    ::unsetenv("QUORVIL_SESSIONS_DIR");
    quorvil::settings::override_api_keys_toml_path(m_path / "api_keys.toml");
    fs::create_directories(m_path / "work");
    m_previous = fs::current_path();
    fs::current_path(m_path / "work");
  }
  ~StartScratch() {
    fs::current_path(m_previous);
    quorvil::settings::override_api_keys_toml_path(std::nullopt);
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }

  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
  fs::path m_previous;
};

}  // namespace quorvil::bench
