// Putting the windows back after a check stacked them for itself: their levels, the chat
// window's place, and the check's own marker window gone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/app_handle.h"
#include "shell/window_geometry.h"

namespace quorvil::desktop {

// The level a window had before it was changed.
struct SavedWindowLevel {
  std::string label;
  std::int32_t level = 0;
};

// On the main thread. Gives each window still open its saved level, in the given order
// (missing windows are skipped); moves "chatbot" back to `chat_position` (its outer corner,
// physical pixels) when one is given;
// closes "whole-monitor-marker" when it is open. Every failure is passed over: what can be
// put back is.
void restore_window_levels(const host::AppHandle& app, const std::vector<SavedWindowLevel>& levels,
                           std::optional<shell::PixelPoint> chat_position);

}  // namespace quorvil::desktop
