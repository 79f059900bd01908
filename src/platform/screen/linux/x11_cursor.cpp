#include "platform/screen/linux/x11_cursor.h"

#include <sys/socket.h>
#include <xcb/xfixes.h>

namespace quorvil::platform::x11_screen {

ScreenResult<CursorImage> read_cursor_image(Connection& connection, ScreenDeadline deadline) {
  if (!connection.has_xfixes()) return std::unexpected(ScreenFailure{ScreenFailureKind::ContentUnavailable, "no XFixes"});
  return read_cursor_image(connection, ask_cursor_image(connection), deadline);
}

xcb_xfixes_get_cursor_image_cookie_t ask_cursor_image(Connection& connection) {
  return xcb_xfixes_get_cursor_image(connection.c());
}

ScreenResult<CursorImage> read_cursor_image(Connection& connection, xcb_xfixes_get_cursor_image_cookie_t asked,
                                            ScreenDeadline deadline) {
  auto cursor = connection.reply<xcb_xfixes_get_cursor_image_reply_t>(asked, deadline);
  if (!cursor) return std::unexpected(cursor.error());
  const auto& image = **cursor;
  const auto* argb = xcb_xfixes_get_cursor_image_cursor_image(cursor->reply);
  const auto length = static_cast<std::size_t>(xcb_xfixes_get_cursor_image_cursor_image_length(cursor->reply));
  if (length != std::size_t{image.width} * image.height) {
    return std::unexpected(ScreenFailure{ScreenFailureKind::SizeChanged, "short cursor image"});
  }
  return CursorImage{.x = image.x - image.xhot,
                     .y = image.y - image.yhot,
                     .width = image.width,
                     .height = image.height,
                     .serial = image.cursor_serial,
                     .argb = std::vector<std::uint32_t>(argb, argb + length)};
}

void blend_cursor(std::vector<std::uint8_t>& bgra, PixelRect area, const CursorImage& cursor) {
  const auto left = std::int64_t{cursor.x} - area.x;
  const auto top = std::int64_t{cursor.y} - area.y;
  for (std::int64_t row = 0; row < cursor.height; ++row) {
    const auto y = top + row;
    if (y < 0 || y >= area.height) continue;
    for (std::int64_t column = 0; column < cursor.width; ++column) {
      const auto x = left + column;
      if (x < 0 || x >= area.width) continue;
      const auto pixel = cursor.argb[static_cast<std::size_t>(row * cursor.width + column)];
      const auto alpha = pixel >> 24;
      if (alpha == 0) continue;
      auto* out = &bgra[static_cast<std::size_t>(y * area.width + x) * 4];
      for (int channel = 0; channel < 4; ++channel) {
        const auto source = channel == 3 ? alpha : (pixel >> (8 * channel)) & 0xffu;
        out[channel] = static_cast<std::uint8_t>(source + out[channel] * (255 - alpha) / 255);
      }
    }
  }
}

std::optional<pid_t> display_server_pid(const Connection& connection) {
  const int fd = xcb_get_file_descriptor(connection.c());
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.ss_family != AF_UNIX) {
    return std::nullopt;
  }
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid < 1) return std::nullopt;
  return peer.pid;
}

}  // namespace quorvil::platform::x11_screen
