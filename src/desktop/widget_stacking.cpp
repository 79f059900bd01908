#include "desktop/widget_stacking.h"

#include <fmt/format.h>

#include <array>

#include "core/log.h"
#include "desktop/incognito.h"

namespace quorvil::desktop {
namespace {
constexpr std::string_view kWidgetStackingLog = "quorvil::app::widget_stacking";
constexpr std::string_view kReason = "quorvil-focused";
constexpr std::array<std::string_view, 1> kOfferWindows = {"meeting-detected"};

bool on_screen(const shell::Shell& shell, std::string_view label) {
  if (!shell.window_exists(label)) return false;
  auto visible = shell.is_window_visible(label);
  if (!visible || !*visible) return false;
  auto state = shell.window_state(label);
  return state && !state->minimized;
}

void raise_widget(shell::Shell& shell) {
  if (!on_screen(shell, "main")) return;
  auto lower = shell.set_window_always_on_top("main", false);
  auto raise = shell.set_window_always_on_top("main", true);
  if (!lower || !raise) {
    core::log::warn(kWidgetStackingLog, fmt::format("Widget stacking recovery failed reason={} lower={} raise={}", kReason,
                                         stacking_outcome_text(lower), stacking_outcome_text(raise)));
  }
}
}  // namespace

std::string stacking_outcome_text(const core::Status& outcome) {
  if (outcome) return "Ok(())";
  return fmt::format("Err({:?})", outcome.error().message);
}

bool is_offer_window(std::string_view label) {
  for (const auto offer : kOfferWindows) {
    if (offer == label) return true;
  }
  return false;
}

void keep_offers_on_top(shell::Shell& shell) {
  for (const auto offer : kOfferWindows) {
    if (on_screen(shell, offer)) (void)shell.raise_window(offer);
  }
}

core::Task<void> recover_widget_stacking(host::AppHandle app) {
  raise_widget(*app.shell);
  keep_offers_on_top(*app.shell);
  co_return;
}

void keep_in_tray(host::AppHandle app) {
  if (auto entered = desktop::enter_incognito(app); !entered) {
    core::log::warn(kWidgetStackingLog, "Could not keep Quorvil in the tray", {{"error", entered.error().message}});
  }
  // The meeting suggestion follows here once meeting detection exists.
}

}  // namespace quorvil::desktop
