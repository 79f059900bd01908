#include "desktop/utility_windows.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "desktop/incognito.h"
#include "desktop/main_thread_call.h"
#include "desktop/native_window.h"
#include "desktop/window_titles.h"
#include "shell/window_geometry.h"

namespace quorvil::desktop {
namespace {

constexpr std::string_view kUtilityWindowsLog = "quorvil::app::utility_windows";
constexpr double kMargin = 16;

// The page a utility window opens on: its declared one, or the profile's recharge view.
enum class UtilityView { Declared, Recharge };

core::Status get_or_create_utility_window(const host::AppHandle& app, std::string_view label, UtilityView view) {
  if (app.shell->window_exists(label)) return core::ok();
  auto definitions = app.states->try_state<WindowDefinitions>();
  const shell::WindowConfig* found = nullptr;
  if (definitions) {
    for (const auto& window : definitions->windows) {
      if (window.label == label) found = &window;
    }
  }
  if (!found) return core::fail(fmt::format("Window {} is not configured", label));
  shell::WindowConfig config = *found;
  config.title = window_title(app, label, config.title);
  if (view == UtilityView::Recharge) config.url = "index.html?view=recharge";
  config.visible = false;
  return app.shell->create_window(config);
}

void fit_settings(const host::AppHandle& app) {
  shell::Shell& shell = *app.shell;
  auto monitor = shell.window_monitor("settings");
  if (!monitor && shell.window_exists("main")) monitor = shell.window_monitor("main");
  if (!monitor) return;
  auto state = shell.window_state("settings");
  if (!state) {
    core::log::warn(kUtilityWindowsLog, "Could not fit Settings to the work area", {{"error", state.error().message}});
    return;
  }
  auto fitted = fit_size_to_work_area(state->outer.size, state->scale_factor, monitor->work_area.size,
                                      monitor->scale_factor);
  if (!fitted.changed) return;
  auto resized = shell.set_window_size(
      "settings", shell::Size{static_cast<double>(fitted.width), static_cast<double>(fitted.height)});
  if (!resized) {
    core::log::warn(kUtilityWindowsLog, "Could not fit Settings to the work area", {{"error", resized.error().message}});
  }
}

void open_utility_window(const host::AppHandle& app, const std::string& label, UtilityView view) {
  if (app.states->state<desktop::IncognitoState>().active.load()) return;
  if (auto built = get_or_create_utility_window(app, label, view); !built) {
    core::log::warn(kUtilityWindowsLog, "Could not open utility window", {{"window", label}, {"error", built.error().message}});
    return;
  }
  shell::Shell& shell = *app.shell;
  (void)shell.unminimize_window(label);
  if (label == "settings") fit_settings(app);
  (void)desktop::native_show_window(app, label);
  (void)shell.focus_window(label);
  (void)shell.center_window(label);
  if (label == "profile" && view == UtilityView::Recharge) {
    (void)shell.emit_to("profile", "profile:show-recharge", core::Json(nullptr));
  }
}

core::Status resize_profile_on_main_thread(shell::Shell& shell, std::uint32_t height) {
  // A window closed meanwhile, or one the desktop cannot measure, is left as it is.
  auto state = shell.window_state("profile");
  if (!state) return core::ok();
  const double scale = state->scale_factor > 0 ? state->scale_factor : 1;
  std::optional<shell::Rect> work_area;
  if (auto monitor = shell.window_monitor("profile")) work_area = monitor->work_area;
  const auto frame = profile_frame(state->outer, state->inner, height * scale, work_area);
  if (frame == ProfileFrame{state->outer.position.y, state->outer.size.height}) return core::ok();
  QV_TRY(shell.set_window_size("profile", {std::round(state->inner.size.width / scale), static_cast<double>(height)}));
  if (frame.top != state->outer.position.y) {
    QV_TRY(shell::set_window_physical_position(
        shell, "profile",
        {static_cast<std::int32_t>(state->outer.position.x), static_cast<std::int32_t>(frame.top)}));
  }
  return core::ok();
}

void schedule_open(host::AppHandle app, std::string label, UtilityView view) {
  // A request made in incognito mode is dropped as it is made, and one queued before the mode
  // began is dropped when it runs.
  if (app.states->state<desktop::IncognitoState>().active.load()) return;
  auto queued = app.shell->run_on_main_thread([app, label, view] { open_utility_window(app, label, view); });
  if (!queued) {
    core::log::warn(kUtilityWindowsLog, "Could not schedule utility window open",
                    {{"window", label}, {"error", queued.error().message}});
  }
}

}  // namespace

core::Status get_or_create_configured_window(const host::AppHandle& app, std::string_view label) {
  return get_or_create_utility_window(app, label, UtilityView::Declared);
}

FittedSize fit_size_to_work_area(shell::Size outer, double window_scale, shell::Size work_area, double monitor_scale) {
  if (!(window_scale > 0)) window_scale = 1;
  const auto width = static_cast<std::int64_t>(std::round(outer.width / window_scale));
  const auto height = static_cast<std::int64_t>(std::round(outer.height / window_scale));
  const double m = std::isnormal(monitor_scale) && monitor_scale > 0 ? monitor_scale : 1;
  auto available = [](double physical, double scale) {
    auto logical = static_cast<std::int64_t>(std::floor(physical / scale));
    logical = logical < kMargin ? 0 : logical - static_cast<std::int64_t>(kMargin);
    return std::max<std::int64_t>(logical, 1);
  };
  const std::int64_t aw = available(work_area.width, m), ah = available(work_area.height, m);
  return FittedSize{std::min(width, aw), std::min(height, ah), !(width <= aw && height <= ah)};
}

ProfileFrame profile_frame(const shell::Rect& outer, const shell::Rect& inner, double content_height,
                           const std::optional<shell::Rect>& work_area) {
  const double height = outer.size.height - inner.size.height + content_height;
  double top = outer.position.y;
  if (work_area) {
    const double lowest = work_area->position.y + std::max(work_area->size.height - height, 0.0);
    top = std::clamp(top, work_area->position.y, lowest);
  }
  return ProfileFrame{top, height};
}

void open_settings_window(host::AppHandle app) { schedule_open(app, "settings", UtilityView::Declared); }

void open_profile_window(host::AppHandle app, std::optional<std::string> view) {
  schedule_open(app, "profile", view && *view == "recharge" ? UtilityView::Recharge : UtilityView::Declared);
}

void close_utility_window(host::AppHandle app, std::string_view label) {
  if (!app.shell->window_exists(label)) return;
  if (auto closed = app.shell->close_window(label); !closed) {
    core::log::warn(kUtilityWindowsLog, "Could not close utility window",
                    {{"window", std::string(label)}, {"error", closed.error().message}});
  }
}

void show_settings_window(host::AppHandle app) { open_settings_window(app); }
void hide_settings_window(host::AppHandle app) { close_utility_window(app, "settings"); }
void show_profile_window(std::optional<std::string> view, host::AppHandle app) { open_profile_window(app, std::move(view)); }
void hide_profile_window(host::AppHandle app) { close_utility_window(app, "profile"); }
void show_devtools_window(host::AppHandle app) { schedule_open(app, "devtools", UtilityView::Declared); }
void hide_devtools_window(host::AppHandle app) { close_utility_window(app, "devtools"); }

core::Status resize_macos_profile(std::uint32_t height, host::CallingWindow window, host::AppHandle app) {
  if (window.label != "profile") return core::fail("Invalid Profile resize request");
  return call_on_main_thread(app, [app, height] { return resize_profile_on_main_thread(*app.shell, height); });
}

}  // namespace quorvil::desktop
