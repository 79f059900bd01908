#include "platform/screen/linux/x11_screen_images.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/screen/linux/x11_cursor.h"
#include "platform/screen/linux/x11_own_windows.h"
#include "platform/screen/linux/x11_screen_listing.h"

namespace quorvil::platform::x11_screen {
namespace {

// The largest _NET_WM_ICON read: a 256 × 256 icon and a few smaller ones.
constexpr std::uint32_t kMaxIconWords = 1u << 18;

ScreenFailure size_changed(std::string detail) { return {ScreenFailureKind::SizeChanged, std::move(detail)}; }

ScreenResult<std::vector<std::uint8_t>> read_display_pixels(Connection& connection, SharedSegment& segment,
                                                            PixelRect rect, ScreenDeadline deadline,
                                                            std::vector<std::uint8_t> spare) {
  if (!readable_depth(connection, connection.root_depth())) {
    return std::unexpected(ScreenFailure{ScreenFailureKind::InvalidConfiguration, "unsupported pixel format"});
  }
  auto pixels = read_shared_pixels(connection, segment, connection.root(), connection.root_depth(), rect, deadline,
                                   std::move(spare));
  // A rectangle outside the screen: the monitor changed since it was listed.
  if (!pixels && pixels.error().kind == ScreenFailureKind::InvalidConfiguration) {
    return std::unexpected(size_changed(pixels.error().detail));
  }
  return pixels;
}

// Draws the pointer asked for into the pixels of `area`.
ScreenResult<void> draw_pointer(Connection& connection, xcb_xfixes_get_cursor_image_cookie_t asked,
                                std::vector<std::uint8_t>& bgra, PixelRect area, ScreenDeadline deadline) {
  auto cursor = read_cursor_image(connection, asked, deadline);
  if (!cursor) return std::unexpected(cursor.error());
  blend_cursor(bgra, area, *cursor);
  return {};
}

}  // namespace

ScreenResult<ScreenImage> capture_display_image(Connection& connection, SharedSegment& segment,
                                                const ScreenDisplay& display, bool exclude_own,
                                                std::int32_t own_pid, ScreenDeadline deadline,
                                                std::vector<std::uint8_t> spare) {
  const PixelRect area{static_cast<std::int32_t>(display.x), static_cast<std::int32_t>(display.y),
                       static_cast<std::uint32_t>(display.width), static_cast<std::uint32_t>(display.height)};
  // The pointer (when the server shows it through XFixes) and the cut-out's first questions go
  // out with the image's request: their answers come with it, without round trips of their own.
  const auto pointer = connection.has_xfixes() ? std::optional(ask_cursor_image(connection)) : std::nullopt;
  const auto own = exclude_own ? std::optional(ask_own_windows(connection)) : std::nullopt;
  auto pixels = read_display_pixels(connection, segment, area, deadline, std::move(spare));
  if (!pixels) {
    if (pointer) xcb_discard_reply(connection.c(), pointer->sequence);
    if (own) let_go(connection, *own);
    return std::unexpected(pixels.error());
  }
  if (own) {
    if (auto cut = cut_out_own_windows(connection, segment, *pixels, area, own_pid, *own, deadline); !cut) {
      if (pointer) xcb_discard_reply(connection.c(), pointer->sequence);
      return std::unexpected(cut.error());
    }
  }
  if (pointer) {
    if (auto drawn = draw_pointer(connection, *pointer, *pixels, area, deadline); !drawn) {
      return std::unexpected(drawn.error());
    }
  }
  return ScreenImage{std::move(*pixels), area.width, area.height};
}

ScreenResult<ScreenImage> capture_window_image(Connection& connection, SharedSegment& segment, xcb_window_t window,
                                               ScreenRect crop, std::uint32_t width, std::uint32_t height,
                                               ScreenDeadline deadline, std::vector<std::uint8_t> spare) {
  if (!connection.has_composite()) {
    return std::unexpected(ScreenFailure{ScreenFailureKind::ContentUnavailable, "no Composite"});
  }
  auto* c = connection.c();
  auto top = top_level_of(connection, window, deadline);
  if (!top) return std::unexpected(top.error());
  auto geometry = connection.reply<xcb_get_geometry_reply_t>(xcb_get_geometry(c, *top), deadline);
  auto offset = connection.reply<xcb_translate_coordinates_reply_t>(xcb_translate_coordinates(c, window, *top, 0, 0),
                                                                    deadline);
  if (!geometry) return std::unexpected(geometry.error());
  if (!offset) return std::unexpected(offset.error());
  const auto border = (*geometry)->border_width;
  // The frame's pixmap starts at its border's outer corner.
  const PixelRect pixmap_area{0, 0, static_cast<std::uint32_t>((*geometry)->width + 2 * border),
                              static_cast<std::uint32_t>((*geometry)->height + 2 * border)};
  const PixelRect wanted{static_cast<std::int32_t>((*offset)->dst_x + border + std::lround(crop.x)),
                         static_cast<std::int32_t>((*offset)->dst_y + border + std::lround(crop.y)), width, height};
  auto inside = intersect(wanted, pixmap_area);
  // The window's pixels as they are when the crop lies wholly on it, as it mostly does.
  if (inside && inside->width == width && inside->height == height) {
    auto pixels = read_window_pixels(connection, segment, *top, (*geometry)->depth, *inside, deadline, std::move(spare));
    if (!pixels) return std::unexpected(pixels.error());
    return ScreenImage{std::move(*pixels), width, height};
  }
  std::vector<std::uint8_t> bgra = std::move(spare);
  bgra.assign(static_cast<std::size_t>(width) * height * 4, 0);
  if (!inside) return ScreenImage{std::move(bgra), width, height};
  auto pixels = read_window_pixels(connection, segment, *top, (*geometry)->depth, *inside, deadline, {});
  if (!pixels) return std::unexpected(pixels.error());
  for (std::uint32_t row = 0; row < inside->height; ++row) {
    const auto y = static_cast<std::size_t>(inside->y - wanted.y) + row;
    const auto x = static_cast<std::size_t>(inside->x - wanted.x);
    std::memcpy(&bgra[(y * width + x) * 4], &(*pixels)[static_cast<std::size_t>(row) * inside->width * 4],
                static_cast<std::size_t>(inside->width) * 4);
  }
  return ScreenImage{std::move(bgra), width, height};
}

std::vector<ScreenIcon> read_window_icons(Connection& connection, xcb_window_t window, ScreenDeadline deadline) {
  auto reply = connection.reply<xcb_get_property_reply_t>(
      xcb_get_property(connection.c(), 0, window, connection.atom(WmIcon), XCB_ATOM_CARDINAL, 0, kMaxIconWords),
      deadline);
  if (!reply) return {};
  auto words = x11::property_words(*reply);
  if (!words) return {};
  std::vector<ScreenIcon> icons;
  // Width, height, then width × height ARGB words (not premultiplied), for each size.
  std::size_t at = 0;
  while (at + 2 <= words->size()) {
    const std::uint64_t width = (*words)[at];
    const std::uint64_t height = (*words)[at + 1];
    if (width == 0 || height == 0 || width * height > words->size() - at - 2) break;
    ScreenIcon icon{.width = static_cast<std::uint32_t>(width), .height = static_cast<std::uint32_t>(height)};
    icon.rgba.reserve(width * height * 4);
    for (std::uint64_t i = 0; i < width * height; ++i) {
      const auto argb = (*words)[at + 2 + i];
      icon.rgba.insert(icon.rgba.end(), {static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
                                         static_cast<std::uint8_t>(argb), static_cast<std::uint8_t>(argb >> 24)});
    }
    icons.push_back(std::move(icon));
    at += 2 + width * height;
  }
  std::ranges::sort(icons, [](const ScreenIcon& a, const ScreenIcon& b) {
    return std::uint64_t{a.width} * a.height > std::uint64_t{b.width} * b.height;
  });
  return icons;
}

}  // namespace quorvil::platform::x11_screen
