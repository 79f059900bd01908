#include "selfcheck/whole_monitor/incognito_transition.h"

#include "desktop/chat_requests.h"
#include "desktop/incognito.h"
#include "desktop/main_thread_call.h"
#include "sealed_case/whole_monitor_case.h"
#include "shell/window_geometry.h"

namespace quorvil::selfcheck {
namespace {

constexpr std::string_view kWidget = "main";
constexpr std::chrono::seconds kStepLimit{10};

std::optional<std::string> code(std::string_view text) { return std::string(text); }

bool incognito_active(const host::AppHandle& app) {
  auto state = app.states ? app.states->try_state<desktop::IncognitoState>() : nullptr;
  return state && state->active.load();
}

// Every window of the program answers that it is hidden.
bool all_hidden(const shell::Shell& shell) {
  for (const auto& label : shell.window_labels()) {
    auto visible = shell.is_window_visible(label);
    if (!visible || *visible) return false;
  }
  return true;
}

std::optional<std::string> enter(const host::AppHandle& app) {
  if (!app.shell->window_exists(kWidget)) return code("whole_monitor_widget_missing");
  const auto position = shell::window_outer_position(*app.shell, kWidget);
  if (!position) return code("whole_monitor_widget_position");
  sealed_case::with_whole_monitor_case([&](sealed_case::WholeMonitorCaseState& state) {
    state.incognito_position = sealed_case::CasePoint{position->x, position->y};
  });
  if (!desktop::enter_incognito(app)) return code("whole_monitor_incognito_enter");
  if (!incognito_active(app) || !app.shell->tray_exists(desktop::kIncognitoTray) || !all_hidden(*app.shell)) {
    return code("whole_monitor_incognito_not_hidden");
  }
  return std::nullopt;
}

std::optional<std::string> restore(const host::AppHandle& app) {
  if (!desktop::exit_incognito(app)) return code("whole_monitor_incognito_restore");
  if (!app.shell->window_exists(kWidget)) return code("whole_monitor_widget_missing");
  const auto position = shell::window_outer_position(*app.shell, kWidget);
  if (!position) return code("whole_monitor_widget_position");
  const auto visible = app.shell->is_window_visible(kWidget);
  if (incognito_active(app) || app.shell->tray_exists(desktop::kIncognitoTray) || !visible || !*visible ||
      incognito_position_matches(position->x, position->y) != true) {
    return code("whole_monitor_restore_position");
  }
  desktop::pin_chatbot(app);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> run_incognito_transition(const host::AppHandle& app, bool entering) {
  return entering ? enter(app) : restore(app);
}

std::optional<std::string> run_incognito_step(const host::AppHandle& app, bool entering) {
  using Answer = std::optional<std::string>;
  auto answer = desktop::ask_main_thread<Answer>(
      app, std::chrono::steady_clock::now() + kStepLimit,
      [app, entering]() -> core::Result<Answer> { return run_incognito_transition(app, entering); },
      {.not_scheduled = "whole_monitor_incognito_dispatch",
       .timed_out = "whole_monitor_incognito_timeout",
       .ended = "whole_monitor_incognito_closed"});
  if (!answer) return std::move(answer.error().message);
  return std::move(*answer);
}

core::Result<std::unique_lock<std::shared_timed_mutex>> drain_capture_transitions(std::chrono::milliseconds limit) {
  auto* record = sealed_case::whole_monitor_case();
  if (!record) return core::fail("whole_monitor_transition_drain_timeout");
  std::unique_lock hold(record->capture_lock, std::defer_lock);
  if (!hold.try_lock_for(limit)) return core::fail("whole_monitor_transition_drain_timeout");
  return hold;
}

std::optional<bool> incognito_position_matches(std::int32_t x, std::int32_t y) {
  std::optional<bool> matches;
  sealed_case::with_whole_monitor_case([&](sealed_case::WholeMonitorCaseState& state) {
    matches = state.incognito_position == sealed_case::CasePoint{x, y};
  });
  return matches;
}

}  // namespace quorvil::selfcheck
