#include "detection_commands/suggestion_window.h"

#include "core/log.h"
#include "detection/suggestion_placement.h"
#include "host/transition_lock.h"
#include "shell/window_geometry.h"

namespace quorvil::detection_commands {
namespace {

constexpr std::string_view kTarget = "quorvil::detection";

core::Status ensure_window(shell::Shell& shell) {
  if (shell.window_exists(kSuggestionWindow)) return core::ok();
  return shell.create_window(suggestion_window_config());
}

// The widget's monitor, else the primary one.
std::optional<shell::MonitorInfo> placement_monitor(const shell::Shell& shell) {
  if (auto monitor = shell::window_current_monitor(shell, "main")) return monitor;
  auto monitors = shell.monitors();
  if (monitors.empty()) return std::nullopt;
  return monitors.front();
}

void place_window(shell::Shell& shell) {
  auto monitor = placement_monitor(shell);
  if (!monitor) return;
  const auto position = detection::suggestion_window_position(
      shell::to_pixel_area(monitor->work_area), monitor->scale_factor, shell::window_outer_size(shell, kSuggestionWindow));
  (void)shell::set_window_physical_position(shell, kSuggestionWindow, position);
}

}  // namespace

shell::WindowConfig suggestion_window_config() {
  shell::WindowConfig config;
  config.label = std::string(kSuggestionWindow);
  config.title = "Quorvil";
  config.url = "index.html";
  config.width = detection::kSuggestionWidth;
  config.height = detection::kSuggestionHeight;
  config.create = false;
  config.visible = false;
  config.decorations = false;
  config.resizable = false;
  config.transparent = true;
  config.always_on_top = true;
  config.accept_first_mouse = true;
  config.focus_when_shown = false;
  config.skip_taskbar = true;
  return config;
}

void prepare_meeting_suggestion_window(const host::AppHandle& app) {
  if (!app.shell || !meeting_detection_preferences(app).enabled) return;
  if (auto made = ensure_window(*app.shell); !made) {
    core::log::warn(kTarget, "Could not prepare meeting suggestion", {{"error", made.error().message}});
  }
}

void sync_meeting_suggestion_window(const host::AppHandle& app, MeetingDetectionState& state) {
  if (!app.shell) return;
  auto& shell = *app.shell;
  const auto status = meeting_detection_status(app, state);
  if (!status.prompt) {
    if (!shell.window_exists(kSuggestionWindow)) return;
    if (meeting_detection_preferences(app).enabled) {
      (void)shell.hide_window(kSuggestionWindow);
    } else {
      (void)shell.close_window(kSuggestionWindow);
    }
    return;
  }
  if (auto made = ensure_window(shell); !made) {
    core::log::warn(kTarget, "Could not show meeting suggestion", {{"error", made.error().message}});
    return;
  }
  place_window(shell);
  (void)shell.show_window(kSuggestionWindow);
}

void close_meeting_suggestion(const host::AppHandle& app, MeetingDetectionState& state) {
  if (host::recording_transition_lock().is_held()) return;
  {
    std::lock_guard lock(state.detection.start_mutex);
    if (state.detection.starting_prompt && !state.detection.start_failed) return;
  }
  reset_meeting_detection_state(app, state);
}

}  // namespace quorvil::detection_commands
