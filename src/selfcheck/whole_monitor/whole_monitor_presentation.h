// How the whole-monitor case arranges the program's own windows on the fixture's display
// before it records: the marker window in the bottom-right corner above the fixture's scene,
// the widget and the chat window above the marker, the chat in the top-left corner. The
// presentation gives everything back when it is dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "desktop/window_levels.h"
#include "host/app_handle.h"
#include "shell/shell.h"
#include "shell/window_geometry.h"

namespace quorvil::selfcheck {

inline constexpr std::string_view kWholeMonitorMarkerLabel = "whole-monitor-marker";
inline constexpr std::string_view kWholeMonitorMarkerTitle = "Quorvil synthetic exclusion marker";
inline constexpr std::string_view kWholeMonitorMarkerPage = "quorvil-whole-monitor://localhost/fixture";
// Above the fixture's background (25) and foreground (26) windows.
inline constexpr std::int32_t kWholeMonitorOwnLevel = 28;
inline constexpr std::int32_t kWholeMonitorMarkerLevel = 27;

// Where the marker and the chat window go on a display of `bounds` (points).
struct WholeMonitorLayout {
  shell::Point marker;
  shell::Point chat;
};

// "whole_monitor_layout_too_small" for a display under 1150 × 540 points (or not a number).
core::Result<WholeMonitorLayout> whole_monitor_layout(const shell::Rect& bounds);

// The marker's view goes nowhere but its page: the exact address, byte for byte.
bool marker_navigation_allowed(std::string_view url);

// The windows as the case changed them. Dropping it, on any thread, puts back the levels and
// the chat's place and closes the marker, on the main thread.
class WholeMonitorPresentation {
 public:
  explicit WholeMonitorPresentation(host::AppHandle app) : m_app(app) {}
  WholeMonitorPresentation(WholeMonitorPresentation&& other) noexcept;
  WholeMonitorPresentation& operator=(WholeMonitorPresentation&&) = delete;
  ~WholeMonitorPresentation();
  // From now on dropping it leaves the windows as they are.
  void keep_windows() { m_owns = false; }

  // Each window whose level was set with the level it had before, in the order they were set.
  std::vector<desktop::SavedWindowLevel> changed_levels;
  // The chat window's outer position before it was moved; none without a chat window or when
  // its position could not be read.
  std::optional<shell::PixelPoint> chat_position;

 private:
  host::AppHandle m_app;
  bool m_owns = true;
};

// On the main thread: sizes up the display, opens the marker, moves the chat and sets the
// levels of "main", "chatbot" and the marker. A failure after the marker was opened leaves
// what was done as it is and answers only its code ("whole_monitor_marker_build",
// "whole_monitor_layout_failed", "whole_monitor_native_window").
core::Result<WholeMonitorPresentation> present_whole_monitor_layout(const host::AppHandle& app,
                                                                    const shell::Rect& bounds);

}  // namespace quorvil::selfcheck
