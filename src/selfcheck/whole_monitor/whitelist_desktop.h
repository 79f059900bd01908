// What the native whitelist check asks of the desktop. On X11 the windows are the window
// manager's managed windows (their level the program's window level property, 0 when absent)
// and the pointer as one more element at the cursor level, owned by the X server; the displays
// are RandR's monitors at one pixel a point; the filter lets the allowed windows of one monitor
// through and never holds a menu bar; a screenshot configuration reads back as it was set.
// Tests script every answer.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/capture_monitor.h"
#include "core/error.h"
#include "host/app_handle.h"
#include "platform/screen/screen_source.h"
#include "selfcheck/whole_monitor/cursor_reference.h"
#include "selfcheck/whole_monitor/oneshot_capture.h"
#include "selfcheck/whole_monitor/scene_proof.h"
#include "selfcheck/whole_monitor/window_server.h"

namespace quorvil::selfcheck {

inline constexpr std::string_view kBgraPixelFormat = "BGRA";

// A display as the window server reports it: bounds in points, size in pixels.
struct DisplayGeometry {
  platform::ScreenRect bounds;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  bool operator==(const DisplayGeometry&) const = default;
};

// The filter over one display with the allowed windows, and what it reports of itself.
struct ContentFilter {
  WhitelistFilter filter;
  platform::ScreenRect content;
  double scale = 0;
  bool includes_menu_bar = false;
  bool display_style = false;
};

struct StreamConfiguration {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  bool shows_cursor = false;
  bool captures_audio = false;
  std::string pixel_format;
  bool include_child_windows = false;
  bool scales_to_fit = false;
  bool ignores_global_clip = false;
  platform::ScreenRect source;
  platform::ScreenRect destination;
  bool operator==(const StreamConfiguration&) const = default;
};

struct WhitelistDesktop {
  // The uptime clock the run's deadline is read against.
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  // The on-screen windows, desktop elements left out; none when the list cannot be read.
  std::function<std::optional<std::vector<platform::ScreenWindow>>()> window_list;
  // Every window, off-screen ones included, and the displays.
  std::function<platform::ScreenResult<platform::ScreenContent>(platform::ScreenDeadline)> shareable_content;
  // None for a display the window server does not know.
  std::function<std::optional<DisplayGeometry>(std::uint32_t display_id)> display;
  std::function<core::Result<ContentFilter>(const platform::ScreenDisplay&, std::span<const platform::ScreenWindow>)>
      make_filter;
  // The configuration as it reads back once set; none when child windows cannot be left out.
  std::function<std::optional<StreamConfiguration>(const StreamConfiguration&)> configure;
  std::function<OverlayResult<CursorCandidate>(const core::CaptureMonitor&, OverlayQueryStats&)> cursor_reference;
  std::function<OverlayResult<WindowServerCode>(pid_t, OverlayQueryStats&)> window_server_owner;
  std::function<OverlayResult<void>(const WindowServerCode&, const OverlayQueryStats&)> window_server_requirement;
  std::function<core::Status(const SceneOwner&)> scene_owner;
  ScreenshotManager screenshots;
};

// The X display `display` (none: DISPLAY); `app` only to keep the cursor lookup off the main
// thread.
WhitelistDesktop x11_whitelist_desktop(host::AppHandle app, std::optional<std::string> display);

}  // namespace quorvil::selfcheck
