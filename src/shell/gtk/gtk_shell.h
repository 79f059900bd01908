// The desktop shell on GTK 3 and WebKitGTK 4.1: one window with one web view per label,
// the application's pages served from the asset table under the "app" scheme, and the page
// bridge. Nothing GTK shows through this header.
#pragma once

#include <memory>

#include "core/error.h"
#include "shell/shell.h"

namespace quorvil::shell {

// Opens the display and makes the calling thread the shell's main thread; every later GTK
// call happens there. Fails when no display can be opened.
core::Result<std::unique_ptr<Shell>> make_gtk_shell();

}  // namespace quorvil::shell
