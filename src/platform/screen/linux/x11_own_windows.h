// Leaves the program's own windows out of a monitor's image: each of its top-level frames
// on the monitor is painted again from the pixmaps of the other programs' frames (bare
// desktop stays zero), which Composite keeps whole even where the program's windows cover
// them.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/screen/linux/x11_screen_pixels.h"

namespace quorvil::platform::x11_screen {

// The cut-out's first questions (the root's stacking and the window manager's clients),
// asked ahead so that their answers come with the image's; each is answered by the cut-out
// or let go.
struct OwnWindowsAsked {
  xcb_query_tree_cookie_t tree;
  xcb_get_property_cookie_t clients;
};
OwnWindowsAsked ask_own_windows(Connection& connection);
void let_go(Connection& connection, OwnWindowsAsked asked);

// `bgra` holds the pixels of `area` (root coordinates); the frames are read through `segment`.
ScreenResult<void> cut_out_own_windows(Connection& connection, SharedSegment& segment, std::vector<std::uint8_t>& bgra,
                                       PixelRect area, std::int32_t own_pid, OwnWindowsAsked asked,
                                       ScreenDeadline deadline);

// Where the other frames show through the own ones: each pixel of the monitor under an own
// frame takes its colour from the topmost other frame holding it whose pixels can be read, as
// the server would show the screen without the program's windows, and is bare where no such
// frame lies. Worked out on rectangles, so that each frame is read only where it shows.
struct CoverFrame {
  PixelRect outer;
  bool own = false;
  // A frame whose pixels cannot be read leaves its place to the frames below it.
  bool readable = true;
};

// A rectangle (root coordinates) painted from the frame of that index.
struct CoverPiece {
  std::size_t frame = 0;
  PixelRect rect;
};

struct CoverPlan {
  // Disjoint; one frame's pieces follow each other, the frames from the top down.
  std::vector<CoverPiece> pieces;
  // Under the own frames and under no other.
  std::vector<PixelRect> bare;
};

// `frames` bottom to top, as the server stacks them; `area` the monitor's rectangle.
CoverPlan plan_cover(const std::vector<CoverFrame>& frames, PixelRect area);

// `region` (disjoint rectangles) less `cut`, still disjoint.
std::vector<PixelRect> subtract(const std::vector<PixelRect>& region, PixelRect cut);

}  // namespace quorvil::platform::x11_screen
