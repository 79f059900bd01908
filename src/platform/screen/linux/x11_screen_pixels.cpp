#include "platform/screen/linux/x11_screen_pixels.h"

#include <algorithm>
#include <cstring>

namespace quorvil::platform::x11_screen {

bool readable_depth(const Connection& connection, std::uint8_t depth) {
  const auto* setup = xcb_get_setup(connection.c());
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
    if (it.data->depth == depth) return it.data->bits_per_pixel == 32;
  }
  return false;
}

ScreenResult<std::vector<std::uint8_t>> read_pixels(Connection& connection, xcb_drawable_t drawable,
                                                    std::uint8_t depth, PixelRect rect, ScreenDeadline deadline) {
  if (!readable_depth(connection, depth)) {
    return std::unexpected(ScreenFailure{ScreenFailureKind::InvalidConfiguration, "unsupported pixel format"});
  }
  auto image = connection.reply<xcb_get_image_reply_t>(
      xcb_get_image(connection.c(), XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(rect.x),
                    static_cast<std::int16_t>(rect.y), static_cast<std::uint16_t>(rect.width),
                    static_cast<std::uint16_t>(rect.height), ~0u),
      deadline);
  if (!image) return std::unexpected(image.error());
  const auto expected = static_cast<std::size_t>(rect.width) * rect.height * 4;
  const auto length = static_cast<std::size_t>(xcb_get_image_data_length(image->reply));
  if (length != expected) return std::unexpected(ScreenFailure{ScreenFailureKind::SizeChanged, "short image"});
  const auto* data = xcb_get_image_data(image->reply);
  std::vector<std::uint8_t> bgra(data, data + length);
  if (depth != 32) make_opaque(bgra);
  return bgra;
}

void make_opaque(std::vector<std::uint8_t>& bgra) {
  for (std::size_t i = 3; i < bgra.size(); i += 4) bgra[i] = 255;
}

std::optional<PixelRect> intersect(PixelRect a, PixelRect b) {
  const auto left = std::max<std::int64_t>(a.x, b.x);
  const auto top = std::max<std::int64_t>(a.y, b.y);
  const auto right = std::min<std::int64_t>(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width);
  const auto bottom = std::min<std::int64_t>(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height);
  if (left >= right || top >= bottom) return std::nullopt;
  return PixelRect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                   static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)};
}

}  // namespace quorvil::platform::x11_screen
