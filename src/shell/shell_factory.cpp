/*
 * Picks the windowed shell when a maker is given and a display is named, and falls back to the
 * headless one, which is also told to handle termination signals.
 */
#include "shell/shell_factory.h"

#include <cstdlib>

#include "core/environment.h"
#include "core/log.h"
#include "shell/headless/headless_shell.h"

namespace quorvil::shell {

bool display_available() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const auto value = core::environment_variable(name);
    // A variable that is set but empty names no display.
    if (value && !value->empty()) return true;
  }
  return false;
}

std::unique_ptr<Shell> make_shell(WindowShellMaker make_window_shell) {
  if (make_window_shell && display_available()) {
    if (auto windows = make_window_shell()) return std::move(*windows);
    core::log::warn("quorvil::shell", "the display cannot be opened; running without windows");
  }
  auto shell = std::make_unique<HeadlessShell>();
  shell->handle_termination_signals();
  return shell;
}

}  // namespace quorvil::shell
