// The cursor reference: the one thing on a whole-monitor capture that the fixture scene does not
// draw. The X server shows the pointer as XFixes' cursor image; the lookup takes it as one
// window at a fixed cursor level, owned by the X server, and requires exactly one such window
// parked in the top-right corner of the captured monitor. Its rectangle is the only region of a
// frame where pixels may differ from the scene.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/capture_monitor.h"
#include "host/app_handle.h"
#include "selfcheck/whole_monitor/overlay_query.h"
#include "selfcheck/whole_monitor/scene_frame.h"

namespace quorvil::selfcheck {

// X11 has no window levels: the cursor's is fixed above the fixture's two (25 and 26).
inline constexpr std::int32_t kCursorLayer = 1000;

struct CursorCandidate {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  std::uint32_t window_number = 0;
  std::int32_t owner_pid = 0;
  std::int32_t layer = 0;
  std::int32_t x_pixels = 0;
  std::int32_t y_pixels = 0;
  std::uint32_t width_pixels = 0;
  std::uint32_t height_pixels = 0;

  bool operator==(const CursorCandidate&) const = default;
  CursorPixels pixels() const { return {x_pixels, y_pixels, width_pixels, height_pixels}; }
};

// One entry of the on-screen window list as the lookup reads it; numbers may be missing.
struct ListedWindow {
  std::int32_t layer = 0;
  bool on_screen = false;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  std::optional<std::uint64_t> number;
  std::optional<std::int64_t> owner_pid;
};

struct DisplayBounds {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// The windows at the cursor level whose rectangle, in pixels of the W × H display, lies whole
// in the corner region. Sets `candidateCount`. Codes: "whole_monitor_overlay_cg_invalid",
// "whole_monitor_overlay_not_unique".
OverlayResult<CursorCandidate> pick_cursor_reference(std::span<const ListedWindow> windows, DisplayBounds display,
                                                     std::uint32_t width, std::uint32_t height,
                                                     OverlayQueryStats& stats);

// The lookup on the X display `display` (none: DISPLAY) for `target`, off the main thread.
// Sets `cgAvailable` once the cursor image is read. Codes besides the pick's:
// "whole_monitor_overlay_worker_or_permission" (the main thread, or no display with XFixes),
// "whole_monitor_overlay_display_invalid", "whole_monitor_overlay_cg_unavailable",
// "whole_monitor_overlay_owner_unavailable" (no local server process).
OverlayResult<CursorCandidate> find_cursor_reference_window(const host::AppHandle& app,
                                                            const core::CaptureMonitor& target,
                                                            const std::optional<std::string>& display,
                                                            OverlayQueryStats& stats);

}  // namespace quorvil::selfcheck
