// Starting a task that uses the application's shell or state.
#pragma once

#include "core/runtime.h"
#include "host/app_handle.h"

namespace quorvil::host {

// Starts `task` on the run time, counted among the application's tasks (AppTasks) while it runs.
void spawn_for_app(const AppHandle& app, core::Task<void> task);

}  // namespace quorvil::host
