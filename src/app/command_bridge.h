// Connects the shell's page bridge to the command dispatcher: each program command a page
// invokes becomes a command request of the application.
#pragma once

#include "host/app_handle.h"
#include "shell/shell.h"

namespace quorvil::app {

shell::InvokeHandler make_invoke_handler(host::AppHandle app);

}  // namespace quorvil::app
