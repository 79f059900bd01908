#include "desktop/incognito.h"

#include "core/log.h"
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

core::Status exit_incognito(host::AppHandle app) {
  auto& state = app.states->state<IncognitoState>();
  {
    std::lock_guard lock(state.mutex);
    if (state.restoring) return core::ok();
    state.restoring = true;
  }
  state.active.store(false);
  std::lock_guard lock(state.mutex);
  state.restoring = false;
  return core::ok();
}

}  // namespace quorvil::desktop
