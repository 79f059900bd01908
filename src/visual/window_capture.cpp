/*
 * Takes the picture of one window by reading its part on each display and joining the parts into
 * one buffer of four bytes per pixel. check_window_inventory drives the work: it looks the window
 * up, has window_segments split its frame, reads each part with capture_window_stream, looks the
 * window up again and lets compose build the result. One deadline, set at the start, is shared by
 * both lookups and all reads. The caller's spare buffer is passed along so that its memory can
 * serve for the new image.
 */
#include "visual/window_capture.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>

#include "visual/capture_texts.h"
#include "visual/captured_frame.h"

namespace quorvil::visual {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The gap between two reads of a window that showed nothing yet.
constexpr auto kReadAgainAfter = 10ms;

core::Error unavailable() { return {std::string(kWindowUnavailable), {}}; }

double rounded(double value) { return std::round(value); }

// std::max and std::min ignoring a NaN operand.
double larger(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }
double smaller(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }

std::optional<platform::ScreenWindow> find_window(const CaptureContext& context, const platform::ScreenContent& content,
                                                  const CaptureWindow& chosen) {
  for (const auto& window : content.windows) {
    if (window_identity_matches(context, window, chosen)) return window;
  }
  return std::nullopt;
}

// Needs at least one image, with images[i] belonging to segments[i]. A first image that already
// has the window's full size is moved out untouched. Otherwise the parts are copied into a zeroed
// buffer, so an area of the window that lies on no display stays fully transparent.
WindowImage compose(const std::vector<WindowSegment>& segments, std::vector<WindowImage>& images, std::uint32_t width,
                    std::uint32_t height, std::vector<std::uint8_t> spare) {
  if (images.front().width == width && images.front().height == height) return std::move(images.front());
  spare.assign(std::size_t{width} * height * 4, 0);
  WindowImage whole{std::move(spare), width, height};
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto& segment = segments[i];
    const auto& image = images[i];
    if (image.width == 0 || segment.dest_x >= width) continue;
    // Rows are counted from the bytes really held, so a short buffer is not read past its end.
    // Columns and rows that would fall beyond the window image are cut off.
    const auto rows = image.pixels.size() / (std::size_t{image.width} * 4);
    const auto columns = std::min<std::size_t>(image.width, width - segment.dest_x);
    for (std::size_t row = 0; row < rows && segment.dest_y + row < height; ++row) {
      // Offsets are in pixels, times 4 for bytes: in a window 100 wide, a part at (10, 2) starts
      // at (10 + 100 * 2) * 4 = 840.
      std::memcpy(&whole.pixels[(segment.dest_x + std::size_t{width} * (segment.dest_y + row)) * 4],
                  &image.pixels[row * image.width * 4], columns * 4);
    }
  }
  return whole;
}

}  // namespace

std::uint32_t window_pixels(double points) {
  const double value = rounded(points);
  // Written as a negated comparison so that NaN gives 0 as well.
  if (!(value > 0)) return 0;
  // Converting a double outside the integer's range is undefined, so larger values, infinity
  // included, stop at the maximum.
  if (value >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(value);
}

// A window at x 1800, 400 wide, over displays spanning 0 to 1920 and 1920 to 3840 gives two parts:
// crop x 1800, width 120, placed at 0; and crop x 0, width 280, placed at 120.
std::vector<WindowSegment> window_segments(const platform::ScreenRect& frame,
                                           const std::vector<platform::ScreenDisplay>& displays) {
  std::vector<WindowSegment> segments;
  const auto [x, y, w, h] = frame;
  for (const auto& display : displays) {
    const double dx = display.x, dy = display.y;
    const auto dw = static_cast<double>(display.width), dh = static_cast<double>(display.height);
    const double left = larger(x, dx), top = larger(y, dy);
    const double right = smaller(x + w, dx + dw), bottom = smaller(y + h, dy + dh);
    // Displays that merely touch the window's edge have left equal to right and give no part; a
    // NaN that reaches these bounds fails the comparison too.
    if (!(left < right && top < bottom)) continue;
    // Both edges are rounded from the window's corner, and the size is their difference.
    // Neighbouring parts therefore meet exactly: a border at 100.5 ends one part at 101 and starts
    // the next at 101, where rounding widths separately could leave a gap or an overlap.
    const double dest_x = rounded(left - x), dest_y = rounded(top - y);
    const double dest_right = smaller(rounded(right - x), rounded(w));
    const double dest_bottom = smaller(rounded(bottom - y), rounded(h));
    if (!(dest_x < dest_right && dest_y < dest_bottom)) continue;
    segments.push_back({.display = display,
                        .crop = {left - dx, top - dy, right - left, bottom - top},
                        .dest_x = window_pixels(dest_x),
                        .dest_y = window_pixels(dest_y),
                        .dest_width = window_pixels(dest_right - dest_x),
                        .dest_height = window_pixels(dest_bottom - dest_y)});
  }
  return segments;
}

bool frame_has_visible_pixels(std::span<const std::uint8_t> bgra) {
  // Alpha alone decides: an opaque black image counts as visible, and an empty buffer does not.
  for (std::size_t i = 3; i < bgra.size(); i += 4) {
    if (bgra[i] != 0) return true;
  }
  return false;
}

core::Result<WindowImage> capture_window_stream(const CaptureContext& context, const platform::ScreenWindow& window,
                                                const WindowSegment& segment, Clock::time_point deadline,
                                                std::vector<std::uint8_t> spare) {
  // The part's own 2 s never extend the shared deadline, only shorten it.
  const auto limit = std::min(deadline, Clock::now() + 2s);
  // Widened before multiplying, since the product of two 32-bit sizes can exceed 32 bits.
  const std::uint64_t pixels = std::uint64_t{segment.dest_width} * segment.dest_height;
  if (pixels == 0 || pixels > kMaxFramePixels) return std::unexpected(unavailable());
  // The crop in points of the window, from its top left corner.
  const platform::ScreenRect crop{segment.display.x + segment.crop.x - window.frame.x,
                                  segment.display.y + segment.crop.y - window.frame.y, segment.crop.width,
                                  segment.crop.height};
  for (;;) {
    auto image =
        context.screen->capture_window(window.id, crop, segment.dest_width, segment.dest_height, limit, std::move(spare));
    // A failed read, a wrong size, a wrong byte count and a fully transparent image are all
    // handled alike: the loop tries again while time remains.
    if (image && image->width == segment.dest_width && image->height == segment.dest_height &&
        image->bgra.size() == pixels * 4 && frame_has_visible_pixels(image->bgra)) {
      return WindowImage{std::move(image->bgra), image->width, image->height};
    }
    // A rejected image gives its buffer back for the next attempt.
    if (image) spare = std::move(image->bgra);
    // A window being mapped or painted shows nothing yet: it is read again until the limit.
    if (Clock::now() + kReadAgainAfter >= limit) return std::unexpected(unavailable());
    std::this_thread::sleep_for(kReadAgainAfter);
  }
}

core::Result<WindowImage> check_window_inventory(const CaptureContext& context, const CaptureWindow& chosen,
                                                 std::vector<std::uint8_t> spare) {
  const auto deadline = Clock::now() + 5s;
  // Only the chosen window is asked about, here and in the re-check: no other can match it.
  auto content = context.screen->window_content(chosen.window_id, deadline);
  if (!content) {
    // Running out of time is reported as the window being unavailable; other failures are mapped
    // together with the name of the step.
    if (content.error().kind == platform::ScreenFailureKind::Timeout) return std::unexpected(unavailable());
    return std::unexpected(map_native_capture_error(context, "window_inventory", content.error()));
  }
  auto window = find_window(context, *content, chosen);
  if (!window) return std::unexpected(unavailable());
  const auto width = window_pixels(window->frame.width);
  const auto height = window_pixels(window->frame.height);
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels == 0 || pixels > kMaxFramePixels) return core::fail(std::string(kResolutionLimit));
  const auto segments = window_segments(window->frame, content->displays);
  if (segments.empty()) return std::unexpected(unavailable());
  std::vector<core::Result<WindowImage>> results;
  // A window on one display is that segment's image, read into the spare buffer; the parts of
  // a window on several are put together into it.
  for (const auto& segment : segments) {
    auto into = segments.size() == 1 ? std::exchange(spare, {}) : std::vector<std::uint8_t>{};
    // A failed part is kept and not returned at once, so the second lookup still runs and a native
    // error from it takes precedence.
    results.push_back(capture_window_stream(context, *window, segment, deadline, std::move(into)));
  }
  if (Clock::now() >= deadline) return std::unexpected(unavailable());
  auto again = context.screen->window_content(chosen.window_id, deadline);
  if (!again) {
    if (again.error().kind == platform::ScreenFailureKind::Timeout) return std::unexpected(unavailable());
    return std::unexpected(map_native_capture_error(context, "window_recheck", again.error()));
  }
  auto still = find_window(context, *again, chosen);
  // The frame must be exactly equal: parts read before and after a move would show different
  // places of the window and not fit together.
  if (!still || still->frame != window->frame) return std::unexpected(unavailable());
  std::vector<WindowImage> images;
  for (auto& result : results) {
    if (!result) return std::unexpected(result.error());
    images.push_back(std::move(*result));
  }
  return compose(segments, images, width, height, std::move(spare));
}

}  // namespace quorvil::visual
