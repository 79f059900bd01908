#include "host/app_spawn.h"

namespace quorvil::host {

void spawn_for_app(const AppHandle& app, core::Task<void> task, TaskLength length) {
  if (app.states) {
    app.states->tasks().spawn(std::move(task), length);
  } else {
    core::Runtime::global().spawn(std::move(task));
  }
}

}  // namespace quorvil::host
