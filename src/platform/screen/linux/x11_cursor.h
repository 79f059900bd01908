// The pointer of an X11 screen as XFixes shows it: where its image lies, its serial and its
// premultiplied ARGB pixels, and the one blend that draws it into a B, G, R, A picture (a
// display frame and the whitelisted shot both draw it so). And the X server's process: the
// peer of the display connection's Unix socket.
#pragma once

#include <sys/types.h>
#include <xcb/xfixes.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/screen/linux/x11_screen_pixels.h"

namespace quorvil::platform::x11_screen {

struct CursorImage {
  // The image's top left on the screen: the pointer less the hot spot.
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t serial = 0;
  std::vector<std::uint32_t> argb;
};

// Needs XFixes; fails without it as ContentUnavailable.
ScreenResult<CursorImage> read_cursor_image(Connection& connection, ScreenDeadline deadline);
// The same asked ahead (with XFixes), its answer read later.
xcb_xfixes_get_cursor_image_cookie_t ask_cursor_image(Connection& connection);
ScreenResult<CursorImage> read_cursor_image(Connection& connection, xcb_xfixes_get_cursor_image_cookie_t asked,
                                            ScreenDeadline deadline);

// Blends `cursor` over `bgra`, a picture of the screen's rectangle `area`.
void blend_cursor(std::vector<std::uint8_t>& bgra, PixelRect area, const CursorImage& cursor);

// The process serving the connection; none for a display reached otherwise than by a local
// socket (TCP) or when the kernel does not tell.
std::optional<pid_t> display_server_pid(const Connection& connection);

}  // namespace quorvil::platform::x11_screen
