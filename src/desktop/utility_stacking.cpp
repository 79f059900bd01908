#include "desktop/utility_stacking.h"

#include <array>
#include <string>

#include "core/log.h"

namespace quorvil::desktop {
namespace {

constexpr std::string_view kUtilityStackingLog = "quorvil::app::utility_stacking";
constexpr std::array<std::string_view, 4> kUtilityWindows = {"settings", "devtools", "profile", "session-calendar"};

}  // namespace

bool is_utility_window(std::string_view label) {
  for (const auto utility : kUtilityWindows) {
    if (utility == label) return true;
  }
  return false;
}

void update_utility_window_stacking(const host::AppHandle& app, std::string_view label, bool focused) {
  shell::Shell& shell = *app.shell;
  if (auto native = shell.native_window_id(label); !native) {
    core::log::warn(kUtilityStackingLog, "Could not update utility window stacking",
                    {{"window", std::string(label)}, {"error", native.error().message}});
    return;
  }
  if (focused) {
    (void)shell.set_window_always_on_top(label, true);
    return;
  }
  auto state = shell.window_state(label);
  if (!state || !state->always_on_top) return;
  (void)shell.set_window_always_on_top(label, false);
  (void)shell.lower_window(label);
}

}  // namespace quorvil::desktop
