// Reading a rectangle of a drawable into B, G, R, A bytes: the one pixel layout the X11
// screen backend takes (32 bits a pixel, least significant byte first), opaque unless the
// drawable has an alpha channel (depth 32).
#pragma once

#include "platform/screen/linux/x11_screen_connection.h"

namespace quorvil::platform::x11_screen {

struct PixelRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Whether images of `depth` come as this backend reads them.
bool readable_depth(const Connection& connection, std::uint8_t depth);
// The rectangle of `drawable` (which has `depth`), read with one plain request.
ScreenResult<std::vector<std::uint8_t>> read_pixels(Connection& connection, xcb_drawable_t drawable,
                                                    std::uint8_t depth, PixelRect rect, ScreenDeadline deadline);
// Depth-24 pixels leave their fourth byte undefined: it becomes 255.
void make_opaque(std::vector<std::uint8_t>& bgra);
// The part of `a` inside `b`; none when they do not meet.
std::optional<PixelRect> intersect(PixelRect a, PixelRect b);

}  // namespace quorvil::platform::x11_screen
