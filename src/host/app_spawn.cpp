/*
 * Routes a task to the application's scope, or without a state to the global run time, which
 * reports true.
 */
#include "host/app_spawn.h"

namespace quorvil::host {

bool spawn_for_app(const AppHandle& app, core::Task<void> task, TaskLength length) {
  if (app.states) return app.states->tasks().spawn(std::move(task), length);
  core::Runtime::global().spawn(std::move(task));
  return true;
}

}  // namespace quorvil::host
