// Starting a task that uses the application's shell or state.
#pragma once

#include "core/join_handle.h"
#include "core/runtime.h"
#include "host/app_handle.h"

namespace quorvil::host {

// Starts `task` in the application's task scope (AppTasks), which ends it before the shell and
// the state go. A handle without a state (a test's) starts it on the run time alone. False when
// the application has ended: the task does not run.
bool spawn_for_app(const AppHandle& app, core::Task<void> task, TaskLength length = TaskLength::Finite);

// As spawn_for_app, for an owner that awaits or aborts the task.
template <class T>
core::JoinHandle<T> join_for_app(const AppHandle& app, core::Task<T> task, TaskLength length = TaskLength::Finite) {
  if (app.states) return app.states->tasks().spawn_joinable(std::move(task), length);
  return core::JoinHandle<T>::spawn(std::move(task));
}

}  // namespace quorvil::host
