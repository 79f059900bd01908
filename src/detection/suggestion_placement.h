// Where the suggestion window goes: the bottom-right corner of a monitor's work area, 16
// logical pixels in from its edges, never left of or above the work area.
#pragma once

#include <optional>

#include "shell/window_geometry.h"

namespace quorvil::detection {

// The suggestion window's logical size, used when its outer size cannot be read.
inline constexpr int kSuggestionWidth = 400;
inline constexpr int kSuggestionHeight = 104;
inline constexpr int kSuggestionMargin = 16;

// Physical pixels; the logical sizes become physical at `scale`, truncated toward zero.
shell::PixelPoint suggestion_window_position(const shell::PixelArea& work_area, double scale,
                                             std::optional<shell::PixelSize> outer_size);

}  // namespace quorvil::detection
