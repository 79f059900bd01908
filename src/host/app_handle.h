// What commands and tasks hold of the running application: the shell and the managed state.
// The owner of both keeps them until the state's task scope has closed (StateRegistry,
// AppTasks): a task that uses a handle runs in that scope (host::spawn_for_app,
// host::join_for_app), so none of them outlives the shell or the state it reaches through it.
#pragma once

#include "host/managed_state.h"
#include "shell/shell.h"

namespace quorvil::host {

struct AppHandle {
  shell::Shell* shell = nullptr;
  StateRegistry* states = nullptr;
};

}  // namespace quorvil::host
