#include "desktop/incognito.h"

namespace quorvil::desktop {

core::Status exit_incognito(app::AppHandle app) {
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
