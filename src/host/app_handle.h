// What commands and tasks hold of the running application: the shell and the managed state.
#pragma once

#include "host/managed_state.h"
#include "shell/shell.h"

namespace quorvil::host {

struct AppHandle {
  shell::Shell* shell = nullptr;
  StateRegistry* states = nullptr;
};

}  // namespace quorvil::host
