#include "desktop/incognito.h"

#include <cstdio>

#include "core/log.h"
#include "desktop/native_window.h"
#include "desktop/ui_state.h"

namespace quorvil::desktop {

core::Status enter_incognito(host::AppHandle app) {
  auto& state = app.states->state<IncognitoState>();
  state.active.store(true);
  for (const auto& label : app.shell->window_labels()) {
    if (auto hidden = app.shell->hide_window(label); !hidden) {
      core::log::warn("quorvil::desktop::incognito", "Could not hide window for incognito mode",
                      {{"window", label}, {"error", hidden.error().message}});
    }
  }
  desktop::sync_ui_state(app, desktop::WindowSync::ApplyWindows);
  return core::ok();
}

namespace {

// The widget shown again and incognito mode left; a widget that cannot be shown leaves it on.
core::Status restore_widget(const host::AppHandle& app, IncognitoState& state) {
  if (!app.shell || !app.shell->window_exists(kWidgetWindow)) return core::fail("Widget window is unavailable");
  if (auto unminimized = app.shell->unminimize_window(kWidgetWindow); !unminimized) {
    std::fprintf(stderr, "[incognito] Could not unminimize widget: %s\n", unminimized.error().message.c_str());
  }
  QV_TRY(native_show_window(app, kWidgetWindow));
  state.active.store(false);
  if (auto focused = app.shell->focus_window(kWidgetWindow); !focused) {
    std::fprintf(stderr, "[incognito] Could not focus restored widget: %s\n", focused.error().message.c_str());
  }
  return core::ok();
}

}  // namespace

core::Status exit_incognito(host::AppHandle app) {
  auto& state = app.states->state<IncognitoState>();
  {
    std::lock_guard lock(state.mutex);
    if (state.restoring) return core::ok();
    state.restoring = true;
  }
  auto restored = restore_widget(app, state);
  std::lock_guard lock(state.mutex);
  state.restoring = false;
  return restored;
}

}  // namespace quorvil::desktop
