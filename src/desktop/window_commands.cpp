/*
 * Implements the window commands for the widget, the chat window, the tray icon and the context
 * menu. Most of them change the shared UI record or the incognito state and then call
 * `sync_ui_state` to carry the change to the windows. Chat toggles and hides take a request number
 * on entry and let the request helpers decide, under the UI lock, whether a sync is needed.
 */
#include "desktop/window_commands.h"

#include <cmath>
#include <mutex>

#include "desktop/chat_requests.h"
#include "desktop/main_thread_call.h"
#include "desktop/native_window.h"
#include "desktop/widget_position.h"

namespace quorvil::desktop {
namespace {

// 4096 bytes: 32 rows of 32 pixels with four channels each.
constexpr std::size_t kTrayIconBytes = 32 * 32 * 4;

void move_widget(host::AppHandle app, shell::PixelPoint point) {
  if (app.shell->window_exists("main")) (void)shell::set_window_physical_position(*app.shell, "main", point);
}

// Halves round away from zero.
std::int32_t round_pixels(double value) { return shell::to_pixel(std::round(value)); }

}  // namespace

// Stores the clamped point even during a drag, but moves the window only when clamping changed the
// point and no drag runs. A caller reporting a position that already fits therefore causes no
// direct move here.
void set_widget_position(std::int32_t x, std::int32_t y, UiStateWrapper& ui, host::AppHandle app) {
  if (desktop::is_widget_minimized(app)) return;
  const shell::PixelPoint given{x, y};
  const shell::PixelPoint clamped = desktop::clamp_widget_position(app, given);
  const bool dragging = desktop::native_widget_drag_id().load() != 0;
  std::lock_guard lock(ui.mutex);
  ui.record.widget_position = clamped;
  desktop::sync_ui_state(app, desktop::WindowSync::ApplyWindows);
  // During a native drag the window system owns the widget; moving it back would fight it.
  if (clamped != given && !dragging) move_widget(app, clamped);
}

void reanchor_widget(UiStateWrapper& ui, host::AppHandle app) {
  // Unlike `set_widget_position`, this stores nothing during a drag; the drag's end records and
  // clamps the place itself.
  if (desktop::native_widget_drag_id().load() != 0) return;
  std::lock_guard lock(ui.mutex);
  ui.record.widget_position = desktop::clamp_widget_position(app, ui.record.widget_position);
  move_widget(app, ui.record.widget_position);
  desktop::sync_ui_state(app, desktop::WindowSync::ApplyWindows);
}

void show_chatbot(ChatbotMode mode, UiStateWrapper& ui, desktop::IncognitoState&, host::AppHandle app,
                  host::CallingWindow window) {
  desktop::request_chatbot_visibility(mode, ui, app, desktop::chat_request_origin(window.label));
}

void toggle_chatbot(UiStateWrapper& ui, desktop::IncognitoState& incognito, host::AppHandle app) {
  // The number is taken before the incognito check, so a toggle that is then ignored still uses
  // one up.
  const std::uint64_t number = ui.take_request_number();
  if (incognito.active.load()) return;
  ChatbotMode pinned_outcome = ChatbotMode::Hidden;
  if (app.shell->window_exists("chatbot")) {
    auto state = app.shell->window_state("chatbot");
    // For a minimized chat window the outcome passed for the pinned case is Pinned instead of
    // Hidden, since the window is not in view.
    if (state && state->minimized) pinned_outcome = ChatbotMode::Pinned;
  }
  desktop::ChatRequestOutcome outcome;
  {
    std::lock_guard lock(ui.mutex);
    outcome = desktop::apply_toggle_request(ui.record, ui.hide_mark(), number, pinned_outcome);
  }
  // Synced after the lock's scope has closed, from the outcome copied out of it.
  if (outcome.sync) desktop::sync_ui_state(app, desktop::WindowSync::ApplyWindows);
}

void hide_chatbot(UiStateWrapper& ui, host::AppHandle app, host::CallingWindow window) {
  const std::uint64_t number = ui.take_request_number();
  desktop::ChatRequestOutcome outcome;
  {
    std::lock_guard lock(ui.mutex);
    outcome = desktop::apply_hide_request(ui.record, ui.hide_mark(), number, desktop::chat_request_origin(window.label));
  }
  if (outcome.sync) desktop::sync_ui_state(app, desktop::WindowSync::ApplyWindows);
}

void force_hide_chatbot(UiStateWrapper& ui, host::AppHandle app) {
  desktop::force_hide_chatbot_state(ui, app, ui.take_request_number());
}

core::Status enter_incognito_mode(desktop::IncognitoState&, host::AppHandle app) {
  return desktop::enter_incognito(app);
}

bool is_incognito_mode(desktop::IncognitoState& incognito) { return incognito.active.load(); }

// Keeps the picture in the incognito state first, then updates the tray icon if there is one;
// without a tray the call still succeeds.
core::Status update_tray_status_icon(const std::vector<std::uint8_t>& rgba, desktop::IncognitoState& incognito,
                                     host::AppHandle app, host::CallingWindow window) {
  if (window.label != "main") return core::fail("Only the widget can update tray status");
  if (rgba.size() != kTrayIconBytes) return core::fail("Expected a 32x32 RGBA icon");
  {
    std::lock_guard lock(incognito.icon_mutex);
    incognito.status_icon = desktop::TrayStatusIcon{rgba, 32, 32};
  }
  if (!app.shell->tray_exists(desktop::kIncognitoTray)) return core::ok();
  return desktop::call_on_main_thread(app, [app, rgba] {
    // Asked again on the main thread, because the tray may have gone between the first check and
    // this task.
    if (!app.shell->tray_exists(desktop::kIncognitoTray)) return core::ok();
    return app.shell->set_tray_icon(desktop::kIncognitoTray, shell::TrayPicture{rgba, 32, 32});
  });
}

// Flips the menu to the other side of the point where it would cross the far edge, then clamps it.
// In an area of 0 to 1920, a 160-wide menu at 1900 opens at 1740, while one at 1700 stays. In an
// area only 200 wide, a menu at 100 flips to -60 and is clamped to 0.
shell::PixelPoint place_context_menu(shell::PixelPoint point, shell::PixelSize size, const shell::PixelArea& area) {
  auto axis = [](std::int64_t at, std::int64_t extent, std::int64_t start, std::int64_t end) {
    if (at + extent > end) at -= extent;
    return static_cast<std::int32_t>(std::clamp(at, start, std::max(start, end - extent)));
  };
  return {axis(point.x, size.width, area.left, area.right), axis(point.y, size.height, area.top, area.bottom)};
}

core::Status set_widget_shape(const std::vector<std::array<double, 4>>& parts, host::CallingWindow window,
                              host::AppHandle app) {
  if (window.label != "main") return core::fail("Only the widget can set its shape.");
  std::vector<shell::Rect> rects;
  rects.reserve(parts.size());
  // Each part is read in the order left, top, width, height.
  for (const auto& [left, top, width, height] : parts) rects.push_back({{left, top}, {width, height}});
  return app.shell->set_window_shape(window.label, rects);
}

void show_context_menu(double x, double y, desktop::IncognitoState& incognito, host::AppHandle app) {
  if (incognito.active.load()) return;
  shell::Shell& shell = *app.shell;
  // Without the menu window there is nothing to place, yet the state is still synced.
  if (!shell.window_exists("context-menu")) {
    desktop::sync_ui_state(app, desktop::WindowSync::StateOnly);
    return;
  }
  std::optional<shell::MonitorInfo> monitor;
  if (shell.window_exists("main")) monitor = shell.window_monitor("main");
  if (monitor) {
    // The given point is in logical units and is scaled to physical pixels for the work area.
    const double scale = monitor->scale_factor > 0 ? monitor->scale_factor : 1;
    // Fallback size for a menu whose outer size is unknown: at scale 1.5 it is 240 x 210 pixels. A
    // known side of at least 1 pixel replaces its fallback independently of the other.
    shell::PixelSize size{round_pixels(160 * scale), round_pixels(140 * scale)};
    if (auto outer = shell::window_outer_size(shell, "context-menu")) {
      if (outer->width >= 1) size.width = outer->width;
      if (outer->height >= 1) size.height = outer->height;
    }
    auto at = place_context_menu({round_pixels(x * scale), round_pixels(y * scale)}, size,
                                 shell::to_pixel_area(monitor->work_area));
    (void)shell::set_window_physical_position(shell, "context-menu", at);
  } else {
    (void)shell.set_window_position("context-menu", shell::Point{x, y});
  }
  (void)desktop::native_show_window(app, "context-menu");
  (void)shell.focus_window("context-menu");
  desktop::sync_ui_state(app, desktop::WindowSync::StateOnly);
}

void hide_context_menu(desktop::IncognitoState& incognito, host::AppHandle app) {
  // The menu is hidden even in incognito mode; only the sync is left out then.
  if (app.shell->window_exists("context-menu")) (void)app.shell->hide_window("context-menu");
  if (!incognito.active.load()) desktop::sync_ui_state(app, desktop::WindowSync::StateOnly);
}

}  // namespace quorvil::desktop
