// check_runtime: whether the pieces a meeting needs are in place (the agent sidecar on its
// default address, a Qwen key in the environment, the capture source, ffmpeg). Probes only.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/runtime.h"
#include "settings/settings_state.h"

namespace quorvil::settings {

// A sidecar that accepts a connection and never answers must not hold the command forever.
inline constexpr std::chrono::seconds kHealthProbeTimeout{3};
inline constexpr std::chrono::seconds kFfmpegProbeTimeout{5};

struct RuntimeProbes {
  std::string opencode_base_url;  // trailing "/" removed by the check
  std::chrono::milliseconds probe_timeout = kHealthProbeTimeout;
  std::function<std::optional<std::filesystem::path>()> resolve_ffmpeg;
  std::chrono::milliseconds ffmpeg_timeout = kFfmpegProbeTimeout;
};

// The sidecar address of the built-in configuration and the real ffmpeg lookup.
RuntimeProbes default_runtime_probes();

// {opencodeUrl, opencodeReachable, qwenKeyConfigured, captureSource, ffmpegAvailable}.
core::Task<core::Json> check_runtime_with(RuntimeProbes probes, std::shared_ptr<SettingsState> state);

// The command.
core::Task<core::Json> check_runtime(std::shared_ptr<SettingsState> state);

}  // namespace quorvil::settings
