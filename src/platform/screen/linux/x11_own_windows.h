// Leaves the program's own windows out of a monitor's image: each of its top-level frames
// on the monitor is painted again from the pixmaps of the other programs' frames (bare
// desktop stays zero), which Composite keeps whole even where the program's windows cover
// them.
#pragma once

#include "platform/screen/linux/x11_screen_pixels.h"

namespace quorvil::platform::x11_screen {

// `bgra` holds the pixels of `area` (root coordinates); the frames are read through `segment`.
ScreenResult<void> cut_out_own_windows(Connection& connection, SharedSegment& segment, std::vector<std::uint8_t>& bgra,
                                       PixelRect area, std::int32_t own_pid, ScreenDeadline deadline);

}  // namespace quorvil::platform::x11_screen
