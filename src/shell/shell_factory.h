// Builds the shell the process runs in: the GTK shell when a display is there, the headless
// one otherwise (or when the display cannot be opened).
#pragma once

#include <memory>

#include "shell/shell.h"

namespace quorvil::shell {

bool display_available();

std::unique_ptr<Shell> make_shell();

}  // namespace quorvil::shell
