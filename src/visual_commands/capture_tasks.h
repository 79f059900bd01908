// The start (or restart) of a recording's two screen-context tasks, the capture and the local
// preview, on the runtime in the state's slot.
#pragma once

#include <string_view>

#include "host/app_handle.h"

namespace quorvil::visual_commands {

inline constexpr std::string_view kVisualDetectionStatus =
    "Screen context is on · live visual detection uploads changed screens";
inline constexpr std::string_view kTextDecisionsStatus = "Screen context is on · live decisions use text only";

// Clears the runtime's pause; with AI screenshots on, aborts the running tasks and starts both
// again under a new stop token, or without a source only asks for one on screen. Nothing
// happens without a runtime or when the state's lock is poisoned.
void start_visual_capture_tasks(const host::AppHandle& app);

}  // namespace quorvil::visual_commands
