// The mounted UI self-check's part of the agent server's start, which belongs to the self-check
// (a higher layer) and is installed by it: the copy of the service the check keeps for its
// probes and its finish, and the fixture step that registers the check's hidden agents with the
// server it owns. Without an installed step a mounted start is refused.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "agent/opencode_agent_service.h"
#include "core/runtime.h"

namespace quorvil::agent {

inline constexpr std::string_view kMountedUiStepMissing = "fixed_ui_mode_required";

struct MountedUiStep {
  std::function<void(const OpencodeAgentService&)> keep_service;
  // None once the server is set up for the check; otherwise the code the start fails with.
  std::function<core::Task<std::optional<std::string>>(OpencodeAgentService)> register_agents;
};

// Installs (or, with none, removes) the step.
void install_mounted_ui_step(std::optional<MountedUiStep> step);
std::optional<MountedUiStep> mounted_ui_step();

}  // namespace quorvil::agent
