// The screenshot of one window from its own pixels, even where others cover it: the part of
// it on each display read on its own and put together, taken only while the window is the
// same one in the same place before and after, within 5 s.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <vector>

#include "visual/capture_sources.h"

namespace quorvil::visual {

// The part of a window on one display: the crop in points of the display, and where it goes
// in pixels of the window image.
struct WindowSegment {
  platform::ScreenDisplay display;
  platform::ScreenRect crop;
  std::uint32_t dest_x = 0;
  std::uint32_t dest_y = 0;
  std::uint32_t dest_width = 0;
  std::uint32_t dest_height = 0;
  bool operator==(const WindowSegment&) const = default;
};

struct WindowImage {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Halves away from zero; negative sizes give 0.
std::uint32_t window_pixels(double points);
// The window's parts on `displays`, in their order.
std::vector<WindowSegment> window_segments(const platform::ScreenRect& frame,
                                           const std::vector<platform::ScreenDisplay>& displays);
// True when some pixel's fourth byte is not 0; a trailing partial pixel is ignored.
bool frame_has_visible_pixels(std::span<const std::uint8_t> bgra);

// One segment's image: read again until it shows something, for 2 s at most; written into
// `spare` (the buffer of an image no longer wanted) when it has room, as the whole window is.
core::Result<WindowImage> capture_window_stream(const CaptureContext& context, const platform::ScreenWindow& window,
                                                const WindowSegment& segment,
                                                std::chrono::steady_clock::time_point deadline,
                                                std::vector<std::uint8_t> spare = {});
core::Result<WindowImage> check_window_inventory(const CaptureContext& context, const CaptureWindow& chosen,
                                                 std::vector<std::uint8_t> spare = {});

}  // namespace quorvil::visual
