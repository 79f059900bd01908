// The managed states of the sidecar processes: the process's sidecar manager, which the
// agent services share and the exit paths stop; and the agent server's launch line of the
// shell's own sidecar list, kept for the shell and not used by the sidecar code.
#pragma once

#include <memory>
#include <optional>

#include "settings/sidecar_launch_settings.h"
#include "sidecars/sidecar_manager.h"

namespace quorvil::app {

struct SidecarManagerState {
  std::shared_ptr<sidecars::SidecarManager> manager;
};

struct ShellSidecarManagerState {
  std::optional<settings::SidecarLaunchSpec> agent_sidecar;
};

}  // namespace quorvil::app
