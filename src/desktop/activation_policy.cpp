#include "desktop/activation_policy.h"

namespace quorvil::desktop {

core::Result<ActivationPolicy> read_activation_policy(const host::AppHandle& app) {
  if (!app.shell->is_main_thread()) return core::fail(std::string(kNotOnMainThread));
  auto skipped = QV_TRY(app.shell->windows_skip_taskbar());
  return skipped ? ActivationPolicy::Accessory : ActivationPolicy::Regular;
}

core::Status apply_activation_policy(const host::AppHandle& app, ActivationPolicy policy) {
  if (!app.shell->is_main_thread()) return core::fail(std::string(kNotOnMainThread));
  QV_TRY(app.shell->set_windows_skip_taskbar(policy != ActivationPolicy::Regular));
  auto applied = QV_TRY(read_activation_policy(app));
  // A desktop without windows reads as regular whatever was asked.
  if (applied != policy && !app.shell->window_labels().empty()) {
    return core::fail("macOS did not apply the Incognito activation policy");
  }
  return core::ok();
}

core::Status restore_activation_policy(const host::AppHandle& app) {
  auto& state = app.states->state<IncognitoState>();
  std::optional<ActivationPolicy> saved;
  {
    std::lock_guard lock(state.policy_mutex);
    saved = state.saved_activation_policy;
  }
  if (!saved) return core::ok();
  QV_TRY(apply_activation_policy(app, *saved));
  std::lock_guard lock(state.policy_mutex);
  state.saved_activation_policy.reset();
  return core::ok();
}

}  // namespace quorvil::desktop
