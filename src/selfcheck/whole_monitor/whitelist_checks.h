// The exact tests a native whitelist run leans on: the fixture's two windows on screen once
// each and unchanged, a listed window being the cursor reference, a sane filter geometry, the
// display, filter and cursor falling on whole display pixels, the window server still being
// who it was, the screenshot configuration reading back as asked, and an opaque frame without
// the visual check's marker. Rectangles compare exactly, value by value; NaN never matches.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/capture_monitor.h"
#include "core/error.h"
#include "platform/screen/screen_source.h"
#include "selfcheck/whole_monitor/cursor_reference.h"
#include "selfcheck/whole_monitor/overlay_query.h"
#include "selfcheck/whole_monitor/whitelist_desktop.h"
#include "selfcheck/whole_monitor/whitelist_records.h"
#include "visual/captured_frame.h"

namespace quorvil::selfcheck {

inline constexpr std::size_t kMostWhitelistWindows = 4096;

// The window is the expected one: its owner's process, level, on-screen flag and rectangle.
bool listed_as(const platform::ScreenWindow& window, const SceneWindow& expected);

// Each of the two windows listed exactly once with its owner, level, on-screen flag and rectangle.
bool scene_windows_on_screen(const std::optional<std::vector<platform::ScreenWindow>>& list,
                             const SceneWindow& background, const SceneWindow& foreground);

std::optional<std::int32_t> owner_process_id(const platform::ScreenWindow& window);

// An unknown owner matches any; every other fact must be the candidate's.
bool candidate_window_matches(const CursorCandidate& candidate, std::uint32_t window_number,
                              std::optional<std::int32_t> owner_pid, const platform::ScreenRect& frame,
                              std::int32_t layer, bool on_screen);

// The number after "macos-display:" up to the next colon. Code: "whole_monitor_overlay_display_invalid".
core::Result<std::uint32_t> parse_overlay_display_id(const core::CaptureMonitor& target);

// Records the filter's geometry in `stats` once it is finite and in bounds. Code:
// "whole_monitor_overlay_filter_geometry_unavailable" (stats untouched).
core::Status filter_geometry(const ContentFilter& filter, const CursorCandidate& candidate, OverlayQueryStats& stats);

struct ProjectionFacts {
  std::uint32_t display_id = 0;
  platform::ScreenRect display_frame;
  platform::ScreenRect bounds;
  std::uint64_t display_width = 0;
  std::uint64_t display_height = 0;
  double scale = 0;
  platform::ScreenRect content;
};

// Code: "whole_monitor_overlay_display_projection_unsupported".
core::Result<OverlayProjection> project_overlay(const CursorCandidate& candidate, const core::CaptureMonitor& target,
                                                const ProjectionFacts& facts);

// The window server's requirement, the same cursor reference, the display's bounds and size,
// and the server owning the cursor again: its code, or none at the first refusal.
std::optional<WindowServerCode> recheck_system_identity(const WhitelistDesktop& desktop,
                                                       const CursorCandidate& candidate,
                                                       const core::CaptureMonitor& target,
                                                       const OverlayProjection& projection,
                                                       const WindowServerCode& window_server);

// Sets the configuration, reads it back into `stats` and accepts only what was asked for.
// Codes: "whole_monitor_whitelist_children_unsupported", "whole_monitor_whitelist_config_invalid".
core::Result<StreamConfiguration> whitelist_stream_configuration(const WhitelistDesktop& desktop, std::uint64_t width,
                                                                 std::uint64_t height, bool shows_cursor,
                                                                 OverlayQueryStats& stats);

// W × H of 1 to 16,777,216 pixels, the frame that size, every pixel opaque, and no marker: the
// frame alone is clean (any_frame_unclean).
bool frame_acceptable(const visual::CapturedScreenFrame& frame, std::uint64_t width, std::uint64_t height);

}  // namespace quorvil::selfcheck
