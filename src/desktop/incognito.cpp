#include "desktop/incognito.h"

#include "core/log.h"
#include "desktop/activation_policy.h"
#include "desktop/chat_requests.h"
#include "desktop/incognito_tray.h"
#include "desktop/main_thread_call.h"
#include "desktop/native_window.h"
#include "desktop/ui_state.h"

namespace quorvil::desktop {
namespace {

constexpr std::string_view kWidget = "main";

IncognitoState& incognito(const host::AppHandle& app) { return app.states->state<IncognitoState>(); }

core::Status create_incognito_tray(const host::AppHandle& app) {
  if (app.shell->tray_exists(kIncognitoTray)) return core::ok();
  auto& state = incognito(app);
  shell::TraySetup setup;
  setup.id = std::string(kIncognitoTray);
  setup.title = "Quorvil";
  setup.tooltip = std::string(kIncognitoTooltip);
  setup.menu = build_incognito_menu(app);
  setup.icon = incognito_tray_icon(app);
  if (!setup.icon) return core::fail("Application icon is unavailable");
  setup.on_activate = [app] { handle_incognito_tray_click(app); };
  setup.on_menu = [app](std::string item_id) {
    if (auto& handler = app.states->state<IncognitoState>().hooks.on_menu) handler(std::move(item_id));
  };
  setup.on_host_lost = [app] {
    core::log::warn("quorvil::desktop::incognito", "The status area went away: the widget comes back");
    handle_incognito_tray_click(app);
  };
  setup.host_grace = state.host_grace;
  return app.shell->create_tray(std::move(setup));
}

core::Status exit_on_main_thread(const host::AppHandle& app);

// Nothing of a failed start is left: the policy, the flag and the pulse as they were.
void undo_entering(const host::AppHandle& app) {
  auto& state = incognito(app);
  if (auto restored = restore_activation_policy(app); !restored) {
    report_incognito_error("[incognito] Could not restore activation policy: " + restored.error().message);
  }
  state.active.store(false);
  state.pulse_generation.fetch_add(1);
}

void withdraw_chat_request(const host::AppHandle& app) {
  if (auto ui = app.states->try_state<UiStateWrapper>()) {
    const std::uint64_t number = ui->take_request_number();
    std::lock_guard lock(ui->mutex);
    (void)apply_withdrawal(ui->record, ui->hide_mark(), number);
  }
  sync_ui_state(app, WindowSync::ApplyWindows);
}

// Steps 2 to 9 of entering, with the transition marked as entering.
core::Status enter_while_marked(const host::AppHandle& app) {
  auto& state = incognito(app);
  if (state.active.exchange(true)) return core::ok();
  auto policy = read_activation_policy(app);
  if (!policy) {
    state.active.store(false);
    return std::unexpected(policy.error());
  }
  {
    std::lock_guard lock(state.policy_mutex);
    state.saved_activation_policy = *policy;
  }
  if (auto tray = create_incognito_tray(app); !tray) {
    undo_entering(app);
    return tray;
  }
  if (auto applied = apply_activation_policy(app, ActivationPolicy::Accessory); !applied) {
    (void)exit_on_main_thread(app);
    return applied;
  }
  if (state.hooks.hide_session_calendar_window) state.hooks.hide_session_calendar_window();
  refresh_incognito_menu(app);
  withdraw_chat_request(app);
  for (const auto& label : app.shell->window_labels()) {
    if (auto hidden = app.shell->hide_window(label); !hidden) {
      (void)exit_on_main_thread(app);
      return hidden;
    }
  }
  return core::ok();
}

core::Status restore_from_incognito(const host::AppHandle& app) {
  auto& state = incognito(app);
  auto restored = [&]() -> core::Status {
    QV_TRY(restore_activation_policy(app));
    if (!app.shell->window_exists(kWidget)) return core::fail("Widget window is unavailable");
    if (auto shown = app.shell->unminimize_window(kWidget); !shown) {
      report_incognito_error("[incognito] Could not unminimize widget: " + shown.error().message);
    }
    QV_TRY(native_show_window(app, kWidget));
    state.active.store(false);
    state.pulse_generation.fetch_add(1);
    (void)app.shell->remove_tray(kIncognitoTray);
    if (auto focused = app.shell->focus_window(kWidget); !focused) {
      report_incognito_error("[incognito] Could not focus restored widget: " + focused.error().message);
    }
    return core::ok();
  }();
  std::lock_guard lock(state.transition_mutex);
  state.phase = TransitionPhase::Idle;
  return restored;
}

core::Status enter_on_main_thread(const host::AppHandle& app) {
  auto& state = incognito(app);
  {
    std::lock_guard lock(state.transition_mutex);
    if (state.phase != TransitionPhase::Idle) return core::ok();
    state.phase = TransitionPhase::Entering;
  }
  core::Status entered = enter_while_marked(app);
  bool exit_requested = false;
  {
    std::lock_guard lock(state.transition_mutex);
    exit_requested = std::exchange(state.exit_requested, false);
    state.phase = exit_requested ? TransitionPhase::Exiting : TransitionPhase::Idle;
  }
  if (!exit_requested) return entered;
  core::Status left = restore_from_incognito(app);
  return entered ? left : entered;
}

core::Status exit_on_main_thread(const host::AppHandle& app) {
  auto& state = incognito(app);
  {
    std::lock_guard lock(state.transition_mutex);
    if (state.phase == TransitionPhase::Entering) {
      state.exit_requested = true;
      return core::ok();
    }
    if (state.phase == TransitionPhase::Exiting) return core::ok();
    state.phase = TransitionPhase::Exiting;
  }
  return restore_from_incognito(app);
}

}  // namespace

core::Status enter_incognito(host::AppHandle app) {
  return call_on_main_thread(app, [app] { return enter_on_main_thread(app); });
}

core::Status exit_incognito(host::AppHandle app) {
  return call_on_main_thread(app, [app] { return exit_on_main_thread(app); });
}

void handle_incognito_tray_click(const host::AppHandle& app) {
  if (auto restored = exit_incognito(app); !restored) {
    report_incognito_error("[incognito] Restore failed: " + restored.error().message);
  }
}

}  // namespace quorvil::desktop
