// What the start reads for the two local programs the application drives: the recorder
// sidecar's settings from the environment, and the agent sidecar's fixed launch line.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quorvil::settings {

struct RecorderSidecarConfig {
  bool enabled = true;
  std::uint16_t port = 3030;
  std::string name = "screenpipe";
  std::string program = "screenpipe";
  std::vector<std::string> arguments;
  std::string health_endpoint = "/health";
  std::string base_url = "http://127.0.0.1:3030";
  std::map<std::string, std::string> environment;
  // Fixed start values whose meaning the recorder-sidecar path defines.
  std::chrono::milliseconds startup_timeout{20000};
  std::chrono::milliseconds poll_interval{500};
  bool restart_on_failure = true;
  int max_restarts = 2;
};

struct SidecarLaunchSpec {
  std::string program;
  std::vector<std::string> arguments;
};

// Reads QUORVIL_ENABLE_SCREENPIPE, QUORVIL_SCREENPIPE_PORT, _NAME, _BIN, _ARGS,
// _HEALTH_ENDPOINT, _BASE_URL and every SCREENPIPE_ variable; unusable values take defaults.
RecorderSidecarConfig read_recorder_sidecar_config();

// "opencode serve --port 4096".
SidecarLaunchSpec agent_sidecar_spec();

}  // namespace quorvil::settings
