/*
 * Combines the shell's existence test and window state into one answer; a missing shell, window or
 * state gives none, not false.
 */
#include "selfcheck/window_shown.h"

#include "shell/shell.h"

namespace quorvil::selfcheck {

std::optional<bool> window_shown(const host::AppHandle& app, std::string_view label) {
  if (!app.shell || !app.shell->window_exists(label)) return std::nullopt;
  auto state = app.shell->window_state(label);
  if (!state) return std::nullopt;
  return state->visible && !state->minimized;
}

}  // namespace quorvil::selfcheck
