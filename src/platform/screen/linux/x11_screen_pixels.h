// Reading a rectangle of a drawable into B, G, R, A bytes: the one pixel layout the X11
// screen backend takes (32 bits a pixel, least significant byte first), opaque unless the
// drawable has an alpha channel (depth 32). Through a shared-memory segment when the server
// offers one, with one plain request otherwise; a window's own pixels from its Composite pixmap.
#pragma once

#include <span>

#include "platform/screen/linux/x11_screen_connection.h"

namespace quorvil::platform::x11_screen {

struct PixelRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A shared-memory segment attached to a connection, kept between captures while they fit.
class SharedSegment {
 public:
  ~SharedSegment();
  // A segment of at least `bytes` attached to `connection`; none when shared memory cannot be
  // had (the plain request serves then).
  std::uint8_t* prepare(Connection& connection, std::size_t bytes, ScreenDeadline deadline);
  std::uint32_t id() const { return m_segment; }
  void release();

 private:
  Connection* m_connection = nullptr;
  std::uint32_t m_segment = 0;
  std::uint8_t* m_address = nullptr;
  std::size_t m_bytes = 0;
};

// Whether images of `depth` come as this backend reads them.
bool readable_depth(const Connection& connection, std::uint8_t depth);
// The rectangle of `drawable` (which has `depth`), read with one plain request into `spare`
// (reused when it has room, as in the readers below).
ScreenResult<std::vector<std::uint8_t>> read_pixels(Connection& connection, xcb_drawable_t drawable,
                                                    std::uint8_t depth, PixelRect rect, ScreenDeadline deadline,
                                                    std::vector<std::uint8_t> spare);
// The same through `segment` when shared memory can be had: the pixels are copied once, out
// of the segment.
ScreenResult<std::vector<std::uint8_t>> read_shared_pixels(Connection& connection, SharedSegment& segment,
                                                           xcb_drawable_t drawable, std::uint8_t depth,
                                                           PixelRect rect, ScreenDeadline deadline,
                                                           std::vector<std::uint8_t> spare);
// The rectangle of the Composite pixmap of `window` (a top-level window of `depth`): its own
// pixels, also where others cover it; an unmapped window's naming fails.
ScreenResult<std::vector<std::uint8_t>> read_window_pixels(Connection& connection, SharedSegment& segment,
                                                           xcb_window_t window, std::uint8_t depth, PixelRect rect,
                                                           ScreenDeadline deadline, std::vector<std::uint8_t> spare);
// Depth-24 pixels leave their fourth byte undefined: it becomes 255.
void make_opaque(std::span<std::uint8_t> bgra);
// `bytes` of pixels copied with their fourth byte 255 (`to` may be `from`).
void copy_opaque(std::uint8_t* to, const std::uint8_t* from, std::size_t bytes);
// `bgra` becomes the `bytes` of `pixels` of a drawable of `depth`, made opaque unless it has
// an alpha channel.
void take_pixels(std::vector<std::uint8_t>& bgra, const std::uint8_t* pixels, std::size_t bytes, std::uint8_t depth);
// The part of `a` inside `b`; none when they do not meet.
std::optional<PixelRect> intersect(PixelRect a, PixelRect b);

}  // namespace quorvil::platform::x11_screen
