/*
 * Builds a monitor's picture by painting the given windows one after another onto a canvas, then
 * blending the pointer over them. For each window it asks for the place on the screen, captures
 * the window at that size and copies the part that lies on the monitor. Later windows overwrite
 * earlier ones, so the list has to run from back to front. A failure at any window or at the
 * pointer ends the call without a partial picture.
 */
#include "platform/screen/linux/x11_whitelist_shot.h"

#include <cstring>

#include "platform/screen/linux/x11_cursor.h"
#include "platform/screen/linux/x11_screen_images.h"

namespace quorvil::platform::x11_screen {
namespace {

// The window's rectangle on the screen, its border left out.
ScreenResult<PixelRect> screen_rect(Connection& connection, xcb_window_t window, ScreenDeadline deadline) {
  auto* c = connection.c();
  auto geometry = connection.reply<xcb_get_geometry_reply_t>(xcb_get_geometry(c, window), deadline);
  // A window's geometry is relative to its parent, which may be a window manager's frame, so its
  // own corner (0, 0) is translated to the root instead.
  auto place = connection.reply<xcb_translate_coordinates_reply_t>(
      xcb_translate_coordinates(c, window, connection.root(), 0, 0), deadline);
  if (!geometry) return std::unexpected(geometry.error());
  if (!place) return std::unexpected(place.error());
  return PixelRect{(*place)->dst_x, (*place)->dst_y, (*geometry)->width, (*geometry)->height};
}

}  // namespace

ScreenResult<ScreenImage> compose_whitelisted_shot(Connection& connection, SharedSegment& segment,
                                                   const ScreenDisplay& display,
                                                   std::span<const xcb_window_t> windows, ScreenDeadline deadline) {
  const PixelRect area{static_cast<std::int32_t>(display.x), static_cast<std::int32_t>(display.y),
                       static_cast<std::uint32_t>(display.width), static_cast<std::uint32_t>(display.height)};
  const auto canvas_bytes = static_cast<std::size_t>(area.width) * area.height * 4;
  // Empty until the first window is painted: a first window that covers the whole monitor (the
  // fixture's background) is the canvas itself, with no zeroed canvas to copy it into.
  std::vector<std::uint8_t> canvas;
  std::vector<std::uint8_t> spare;  // one window's buffer, read into again for the next
  for (const auto window : windows) {
    auto rect = screen_rect(connection, window, deadline);
    if (!rect) return std::unexpected(rect.error());
    auto pixels = capture_window_image(connection, segment, window, {}, rect->width, rect->height, deadline,
                                       std::move(spare));
    if (!pixels) return std::unexpected(pixels.error());
    const bool covers = rect->x == area.x && rect->y == area.y && rect->width == area.width &&
                        rect->height == area.height;
    if (canvas.empty() && covers) {
      canvas = std::move(pixels->bgra);
      continue;
    }
    if (canvas.empty()) canvas.assign(canvas_bytes, 0);
    // The rows below are copied out of `spare`, and the next capture then reuses its memory.
    spare = std::move(pixels->bgra);
    const auto shown = intersect(*rect, area);
    if (!shown) continue;
    // A window of 800 × 600 at (-100, 50) on a 1920 × 1080 monitor at (0, 0) shows 700 columns.
    // Row 0 copies 2800 bytes from offset 400 (column 100) to offset 384000 (row 50).
    for (std::uint32_t row = 0; row < shown->height; ++row) {
      const auto from_y = static_cast<std::size_t>(shown->y - rect->y) + row;
      const auto from_x = static_cast<std::size_t>(shown->x - rect->x);
      const auto to_y = static_cast<std::size_t>(shown->y - area.y) + row;
      const auto to_x = static_cast<std::size_t>(shown->x - area.x);
      std::memcpy(&canvas[(to_y * area.width + to_x) * 4], &spare[(from_y * rect->width + from_x) * 4],
                  static_cast<std::size_t>(shown->width) * 4);
    }
  }
  // An empty list still gives a black picture of the monitor's size.
  if (canvas.empty()) canvas.assign(canvas_bytes, 0);
  auto cursor = read_cursor_image(connection, deadline);
  if (!cursor) return std::unexpected(cursor.error());
  blend_cursor(canvas, area, *cursor);
  return ScreenImage{std::move(canvas), area.width, area.height};
}

}  // namespace quorvil::platform::x11_screen
