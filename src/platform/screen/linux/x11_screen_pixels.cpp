/*
 * Turns a rectangle of a drawable into tightly packed 32-bit pixels. A window read names the
 * window's Composite pixmap and hands it to the shared-memory read, which falls back to the plain
 * request when it gets no segment. Either way the byte count is checked against the rectangle
 * before take_pixels copies the bytes and settles the alpha. SharedSegment keeps a bare pointer to
 * its connection, so it has to be released before that connection is destroyed.
 */
#include "platform/screen/linux/x11_screen_pixels.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/shm.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace quorvil::platform::x11_screen {

SharedSegment::~SharedSegment() { release(); }

// A second call does nothing, as the first leaves both pointers null. A broken connection gets no
// detach request, but this process's mapping is dropped either way.
void SharedSegment::release() {
  if (m_connection && !m_connection->broken()) xcb_shm_detach(m_connection->c(), m_segment);
  if (m_address) ::shmdt(m_address);
  m_connection = nullptr;
  m_address = nullptr;
  m_bytes = 0;
}

std::uint8_t* SharedSegment::prepare(Connection& connection, std::size_t bytes, ScreenDeadline deadline) {
  // The segment is replaced only to grow: after a 1920 × 1080 capture (8,294,400 bytes), an 800 ×
  // 600 one (1,920,000 bytes) uses the same memory.
  if (m_connection == &connection && m_bytes >= bytes) return m_address;
  release();
  const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return nullptr;
  auto* address = static_cast<std::uint8_t*>(::shmat(id, nullptr, 0));
  if (address == reinterpret_cast<std::uint8_t*>(-1)) {
    ::shmctl(id, IPC_RMID, nullptr);
    return nullptr;
  }
  const auto segment = xcb_generate_id(connection.c());
  // Waits for the server's answer, since a server that cannot attach the id says so only there.
  // The last 0 lets the server write to the segment, which it must do to deliver images.
  auto attached = connection.check(xcb_shm_attach_checked(connection.c(), segment, static_cast<std::uint32_t>(id), 0),
                                   deadline);
  // Once both sides hold it, the segment goes when the last of them lets go.
  ::shmctl(id, IPC_RMID, nullptr);
  if (!attached) {
    ::shmdt(address);
    return nullptr;
  }
  m_connection = &connection;
  m_segment = segment;
  m_address = address;
  m_bytes = bytes;
  return m_address;
}

bool readable_depth(const Connection& connection, std::uint8_t depth) {
  const auto* setup = xcb_get_setup(connection.c());
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
    // The first format listed for the depth decides: depth 24 stored in 32 bits passes, packed
    // into 24 bits it is refused.
    if (it.data->depth == depth) return it.data->bits_per_pixel == 32;
  }
  return false;
}

ScreenResult<std::vector<std::uint8_t>> read_pixels(Connection& connection, xcb_drawable_t drawable,
                                                    std::uint8_t depth, PixelRect rect, ScreenDeadline deadline,
                                                    std::vector<std::uint8_t> spare) {
  if (!readable_depth(connection, depth)) {
    return std::unexpected(ScreenFailure{ScreenFailureKind::InvalidConfiguration, "unsupported pixel format"});
  }
  // The protocol carries these fields in 16 bits, so x and y have to lie within -32768 to 32767
  // and the sizes within 65535.
  auto image = connection.reply<xcb_get_image_reply_t>(
      xcb_get_image(connection.c(), XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(rect.x),
                    static_cast<std::int16_t>(rect.y), static_cast<std::uint16_t>(rect.width),
                    static_cast<std::uint16_t>(rect.height), ~0u),
      deadline);
  if (!image) return std::unexpected(image.error());
  // Rows of 32-bit pixels need no padding, so this size is exact.
  const auto expected = static_cast<std::size_t>(rect.width) * rect.height * 4;
  const auto length = static_cast<std::size_t>(xcb_get_image_data_length(image->reply));
  if (length != expected) return std::unexpected(ScreenFailure{ScreenFailureKind::SizeChanged, "short image"});
  take_pixels(spare, xcb_get_image_data(image->reply), length, depth);
  return spare;
}

ScreenResult<std::vector<std::uint8_t>> read_shared_pixels(Connection& connection, SharedSegment& segment,
                                                           xcb_drawable_t drawable, std::uint8_t depth,
                                                           PixelRect rect, ScreenDeadline deadline,
                                                           std::vector<std::uint8_t> spare) {
  const auto bytes = static_cast<std::size_t>(rect.width) * rect.height * 4;
  auto* shared = connection.has_shm() ? segment.prepare(connection, bytes, deadline) : nullptr;
  if (!shared) return read_pixels(connection, drawable, depth, rect, deadline, std::move(spare));
  if (!readable_depth(connection, depth)) {
    return std::unexpected(ScreenFailure{ScreenFailureKind::InvalidConfiguration, "unsupported pixel format"});
  }
  auto image = connection.reply<xcb_shm_get_image_reply_t>(
      xcb_shm_get_image(connection.c(), drawable, static_cast<std::int16_t>(rect.x), static_cast<std::int16_t>(rect.y),
                        static_cast<std::uint16_t>(rect.width), static_cast<std::uint16_t>(rect.height), ~0u,
                        XCB_IMAGE_FORMAT_Z_PIXMAP, segment.id(), 0),
      deadline);
  if (!image) return std::unexpected(image.error());
  // Compared with this image's bytes, not the segment's, which may be larger from an earlier
  // capture. The server fills the segment before it replies, so the copy waits for the reply.
  if ((*image)->size != bytes) return std::unexpected(ScreenFailure{ScreenFailureKind::SizeChanged, "short image"});
  take_pixels(spare, shared, bytes, depth);
  return spare;
}

ScreenResult<std::vector<std::uint8_t>> read_window_pixels(Connection& connection, SharedSegment& segment,
                                                           xcb_window_t window, std::uint8_t depth, PixelRect rect,
                                                           ScreenDeadline deadline, std::vector<std::uint8_t> spare) {
  // Checked before the naming is sent: a depth refused further down would send no image request,
  // and the naming's outcome would not be at hand.
  if (!readable_depth(connection, depth)) {
    return std::unexpected(ScreenFailure{ScreenFailureKind::InvalidConfiguration, "unsupported pixel format"});
  }
  auto* c = connection.c();
  const auto pixmap = xcb_generate_id(c);
  const auto named = xcb_composite_name_window_pixmap_checked(c, window, pixmap);
  auto pixels = read_shared_pixels(connection, segment, pixmap, depth, rect, deadline, std::move(spare));
  if (!pixels && (pixels.error().kind == ScreenFailureKind::Timeout || connection.broken())) return pixels;
  // The image's answer came after the naming's: whether the naming failed is known without
  // another round trip.
  if (auto was_named = connection.outcome(named); !was_named) return std::unexpected(was_named.error());
  // Reached also when only the read failed, so the pixmap is freed then as well.
  xcb_free_pixmap(c, pixmap);
  return pixels;
}

void copy_opaque(std::uint8_t* to, const std::uint8_t* from, std::size_t bytes) {
  // A whole pixel at a time, which the compiler turns into wide instructions.
  constexpr auto kAlpha = std::bit_cast<std::uint32_t>(std::array<std::uint8_t, 4>{0, 0, 0, 255});
  // Bytes 10 20 30 00 become 10 20 30 FF. memcpy allows unaligned addresses; one to three bytes
  // left over at the end are not touched.
  for (std::size_t at = 0; at + 4 <= bytes; at += 4) {
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, from + at, 4);
    pixel |= kAlpha;
    std::memcpy(to + at, &pixel, 4);
  }
}

void make_opaque(std::span<std::uint8_t> bgra) { copy_opaque(bgra.data(), bgra.data(), bgra.size()); }

// `pixels` must not point into `bgra`, whose storage is rewritten and may move.
void take_pixels(std::vector<std::uint8_t>& bgra, const std::uint8_t* pixels, std::size_t bytes, std::uint8_t depth) {
  if (depth == 32) {
    bgra.assign(pixels, pixels + bytes);
    return;
  }
  // Copied and made opaque in one pass over them.
  bgra.resize(bytes);
  copy_opaque(bgra.data(), pixels, bytes);
}

std::optional<PixelRect> intersect(PixelRect a, PixelRect b) {
  const auto left = std::max<std::int64_t>(a.x, b.x);
  const auto top = std::max<std::int64_t>(a.y, b.y);
  // Summed in 64 bits, because in 32 bits -100 plus an unsigned width of 50 would wrap to
  // 4294967246.
  const auto right = std::min<std::int64_t>(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width);
  const auto bottom = std::min<std::int64_t>(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height);
  // Rectangles that merely touch have equal edges here and do not meet.
  if (left >= right || top >= bottom) return std::nullopt;
  return PixelRect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                   static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)};
}

}  // namespace quorvil::platform::x11_screen
