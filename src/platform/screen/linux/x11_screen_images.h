// Images of an X11 screen: a monitor's pixels through shared memory (plain requests without
// it) with the pointer drawn in and the program's own windows cut out, a window's own pixels
// from its Composite pixmap, and a window's _NET_WM_ICON.
#pragma once

#include "platform/screen/linux/x11_screen_connection.h"

namespace quorvil::platform::x11_screen {

// A shared-memory segment attached to a connection, kept between captures of one size.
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
  int m_shm_id = -1;
  std::uint8_t* m_address = nullptr;
  std::size_t m_bytes = 0;
};

ScreenResult<ScreenImage> capture_display_image(Connection& connection, SharedSegment& segment,
                                                const ScreenDisplay& display, bool exclude_own,
                                                std::int32_t own_pid, ScreenDeadline deadline);
ScreenResult<ScreenImage> capture_window_image(Connection& connection, xcb_window_t window, ScreenRect crop,
                                               std::uint32_t width, std::uint32_t height, ScreenDeadline deadline);
std::vector<ScreenIcon> read_window_icons(Connection& connection, xcb_window_t window, ScreenDeadline deadline);

}  // namespace quorvil::platform::x11_screen
