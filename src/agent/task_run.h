// The binding of agent work to a meeting's running to-do execution run. The run registry
// hands out one shared handle per admitted run; the handle's gate is a reader-writer lock:
// whoever must stop further steps of the run takes it exclusively, and the run's own work
// takes only shared holds (one around each agent turn, a passing one between steps).
#pragma once

#include <memory>
#include <optional>

#include "core/async_lock.h"
#include "core/runtime.h"
#include "core/task_local.h"

namespace quorvil::agent {

struct TaskRunHandle {
  std::shared_ptr<core::AsyncRwLock> gate = std::make_shared<core::AsyncRwLock>();
};

// The run bound to the running task, or null.
std::shared_ptr<TaskRunHandle> current_task_run();

// Runs `task` with `run` bound to it (and to nothing that it spawns).
template <class R>
core::Task<R> run_in_task_run(std::shared_ptr<TaskRunHandle> run, core::Task<R> task);

// With a bound run: waits while its gate is held exclusively, takes a shared hold and lets it
// go at once. Without a run it returns at once.
core::Task<void> wait_for_task_run_gate();

// A shared hold on a run's gate; it keeps the run's handle alive while it holds.
struct TaskRunHold {
  std::shared_ptr<TaskRunHandle> run;
  core::AsyncRwLock::ReadGuard guard;  // let go before `run`
};

// With a bound run: a shared hold on its gate, kept by the caller for the length of one agent
// turn. Without a run: nothing.
core::Task<std::optional<TaskRunHold>> hold_task_run_gate();

namespace task_run_detail {
const core::TaskLocal<TaskRunHandle>& current_run_slot();
}

template <class R>
core::Task<R> run_in_task_run(std::shared_ptr<TaskRunHandle> run, core::Task<R> task) {
  return task_run_detail::current_run_slot().run_with(std::move(run), std::move(task));
}

}  // namespace quorvil::agent
