// What one native whitelist run is given and what it answers: the fixture's two windows as the
// fixture capture expects them, how the monitor, the filter and the cursor reference line up
// (the projection, compared between runs), and the whitelisted picture. A failed run answers
// the pass's statistics as they stood at that moment, with its code (`with_failure`).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/capture_monitor.h"
#include "core/error.h"
#include "platform/screen/screen_source.h"
#include "selfcheck/whole_monitor/cursor_reference.h"
#include "selfcheck/whole_monitor/overlay_query.h"
#include "selfcheck/whole_monitor/scene_proof.h"
#include "selfcheck/whole_monitor/window_server.h"

namespace quorvil::selfcheck {

inline constexpr std::int32_t kBackgroundLevel = 25;
inline constexpr std::int32_t kForegroundLevel = 26;

// One expected fixture window, in desktop points.
struct SceneWindow {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  std::uint32_t window_id = 0;
  std::int32_t pid = 0;
  std::int32_t level = 0;

  bool operator==(const SceneWindow&) const = default;
  platform::ScreenRect rect() const { return {x, y, width, height}; }
};

struct OverlayProjection {
  double content_x = 0;
  double content_y = 0;
  double content_width = 0;
  double content_height = 0;
  double display_x = 0;
  double display_y = 0;
  double display_width = 0;
  double display_height = 0;
  double scale = 0;
  std::int32_t cursor_x = 0;
  std::int32_t cursor_y = 0;
  std::uint32_t cursor_width = 0;
  std::uint32_t cursor_height = 0;
  std::uint32_t display_id = 0;
  std::uint32_t display_pixel_width = 0;
  std::uint32_t display_pixel_height = 0;

  bool operator==(const OverlayProjection&) const = default;
  CursorPixels cursor() const { return {cursor_x, cursor_y, cursor_width, cursor_height}; }
  platform::ScreenRect display_frame() const { return {display_x, display_y, display_width, display_height}; }
};

// B, G, R, A bytes of the target's W × H pixels, rows top to bottom without padding.
struct WhitelistCapture {
  std::vector<std::uint8_t> pixels;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  OverlayProjection projection;
};

// The sealed capture's lease checked again; its message is not kept, only that it failed.
using SealRecheck = std::function<core::Status()>;

struct WhitelistInputs {
  SceneWindow background;
  SceneWindow foreground;
  CursorCandidate candidate;
  core::CaptureMonitor target;
  WindowServerCode window_server;
  const SceneOwner* scene_owner = nullptr;
  SealRecheck seal;
  std::chrono::steady_clock::time_point deadline;
  bool cursor_reference_visible = false;
};

}  // namespace quorvil::selfcheck
