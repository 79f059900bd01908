// The utility windows "settings", "profile" and "devtools": built from their declaration
// when first shown, destroyed when hidden. Opening always runs on the main thread; the
// commands only queue it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "host/app_handle.h"
#include "host/caller.h"
#include "shell/shell.h"

namespace quorvil::desktop {

// The window declarations of the application context, kept for windows built later.
struct WindowDefinitions {
  std::vector<shell::WindowConfig> windows;
};

struct FittedSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool changed = false;
  friend bool operator==(const FittedSize&, const FittedSize&) = default;
};

// Logical size of a window of `outer` physical pixels at `window_scale`, shrunk to leave a
// margin of 16 logical units inside a work area of `work_area` physical pixels at
// `monitor_scale` (a scale that is not a positive normal number counts as 1).
FittedSize fit_size_to_work_area(shell::Size outer, double window_scale, shell::Size work_area, double monitor_scale);

// Where the profile window's outer frame goes, in physical pixels, when its content becomes
// `content_height` tall: the frame keeps what it adds around the content and its top edge,
// which moves up only as far as keeps the window inside `work_area` (when one is known).
struct ProfileFrame {
  double top = 0;
  double height = 0;
  friend bool operator==(const ProfileFrame&, const ProfileFrame&) = default;
};
ProfileFrame profile_frame(const shell::Rect& outer, const shell::Rect& inner, double content_height,
                           const std::optional<shell::Rect>& work_area);

// Main thread only: the window `label`, built hidden from its declaration when it does not
// exist; "Window {label} is not configured" when nothing declares it.
core::Status get_or_create_configured_window(const host::AppHandle& app, std::string_view label);

void open_settings_window(host::AppHandle app);
void open_profile_window(host::AppHandle app, std::optional<std::string> view);
void close_utility_window(host::AppHandle app, std::string_view label);

// The commands.
void show_settings_window(host::AppHandle app);
void hide_settings_window(host::AppHandle app);
void show_profile_window(std::optional<std::string> view, host::AppHandle app);
void hide_profile_window(host::AppHandle app);
void show_devtools_window(host::AppHandle app);
void hide_devtools_window(host::AppHandle app);
// The profile page sizes its window to its content, `height` logical units tall.
core::Status resize_macos_profile(std::uint32_t height, host::CallingWindow window, host::AppHandle app);

}  // namespace quorvil::desktop
