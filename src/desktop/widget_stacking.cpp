#include "desktop/widget_stacking.h"

#include <fmt/format.h>

#include "core/log.h"
#include "desktop/incognito.h"

namespace quorvil::desktop {
namespace {
constexpr std::string_view kWidgetStackingLog = "quorvil::app::widget_stacking";
constexpr std::string_view kReason = "quorvil-focused";
}  // namespace

std::string stacking_outcome_text(const core::Status& outcome) {
  if (outcome) return "Ok(())";
  return fmt::format("Err({:?})", outcome.error().message);
}

core::Task<void> recover_widget_stacking(host::AppHandle app) {
  shell::Shell& shell = *app.shell;
  if (!shell.window_exists("main")) co_return;
  auto visible = shell.is_window_visible("main");
  if (!visible || !*visible) co_return;
  auto state = shell.window_state("main");
  if (!state || state->minimized) co_return;
  auto lower = shell.set_window_always_on_top("main", false);
  auto raise = shell.set_window_always_on_top("main", true);
  if (!lower || !raise) {
    core::log::warn(kWidgetStackingLog, fmt::format("Widget stacking recovery failed reason={} lower={} raise={}", kReason,
                                         stacking_outcome_text(lower), stacking_outcome_text(raise)));
  }
}

void keep_in_tray(host::AppHandle app) {
  if (auto entered = desktop::enter_incognito(app); !entered) {
    core::log::warn(kWidgetStackingLog, "Could not keep Quorvil in the tray", {{"error", entered.error().message}});
  }
  // The meeting suggestion follows here once meeting detection exists.
}

}  // namespace quorvil::desktop
