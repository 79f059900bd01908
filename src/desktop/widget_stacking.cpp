#include "desktop/widget_stacking.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/log.h"
#include "desktop/incognito.h"

namespace quorvil::desktop {
namespace {
constexpr std::string_view kWidgetStackingLog = "quorvil::app::widget_stacking";
constexpr std::string_view kReason = "quorvil-focused";
constexpr std::array<std::string_view, 1> kOfferWindows = {"meeting-detected"};

// The program's windows as the window manager stacked them when a restacking was last answered
// with a raise; empty once one found them in place. Main thread only.
std::vector<std::string>& answered_stacking() {
  static std::vector<std::string> stacking;
  return stacking;
}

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

void follow_stacking(shell::Shell& shell) {
  auto stacking = shell.window_stacking();
  if (!stacking) return;
  // The place from the bottom of a window on screen, nullopt for one that is not.
  const auto place = [&](std::string_view label) -> std::optional<std::ptrdiff_t> {
    const auto found = std::ranges::find(*stacking, label);
    if (found == stacking->end() || !on_screen(shell, label)) return std::nullopt;
    return found - stacking->begin();
  };
  const auto widget = place("main");
  const auto chat = place("chatbot");
  const bool widget_under = widget && chat && *widget < *chat;
  bool offer_under = false;
  for (const auto offer : kOfferWindows) {
    const auto at = place(offer);
    if (at && ((chat && *at < *chat) || (widget && *at < *widget))) offer_under = true;
  }
  auto& answered = answered_stacking();
  if (!widget_under && !offer_under) {
    answered.clear();
    return;
  }
  if (*stacking == answered) return;
  answered = *stacking;
  // Restacked only, within the layer the widget and the chat share: the window the person is
  // in keeps the keyboard. (Made always-on-top anew, as when it takes the focus, the widget
  // would be put back under the focused chat of that layer.)
  if (widget_under) (void)shell.raise_window("main");
  keep_offers_on_top(shell);
}

void keep_in_tray(host::AppHandle app) {
  if (auto entered = desktop::enter_incognito(app); !entered) {
    core::log::warn(kWidgetStackingLog, "Could not keep Quorvil in the tray", {{"error", entered.error().message}});
  }
  // The meeting suggestion follows here once meeting detection exists.
}

}  // namespace quorvil::desktop
