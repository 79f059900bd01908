// Builds the shell the process runs in: the windowed shell when a display is there and the
// program brings one, the headless one otherwise (or when the display cannot be opened).
#pragma once

#include <memory>

#include "core/error.h"
#include "shell/shell.h"

namespace quorvil::shell {

// Opens the display and answers the shell that shows windows. The program passes the GTK
// shell's; a process built without windows passes none and links none of GTK.
using WindowShellMaker = core::Result<std::unique_ptr<Shell>> (*)();

bool display_available();

std::unique_ptr<Shell> make_shell(WindowShellMaker make_window_shell);

}  // namespace quorvil::shell
