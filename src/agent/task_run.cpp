/*
 * Ties the gate of the run bound to the current task to two kinds of shared hold, one let go
 * immediately and one handed to the caller.
 */
#include "agent/task_run.h"

namespace quorvil::agent {

namespace task_run_detail {

const core::TaskLocal<TaskRunHandle>& current_run_slot() {
  static const core::TaskLocal<TaskRunHandle> slot;
  return slot;
}

}  // namespace task_run_detail

std::shared_ptr<TaskRunHandle> current_task_run() { return task_run_detail::current_run_slot().get(); }

core::Task<void> wait_for_task_run_gate() {
  const std::shared_ptr<TaskRunHandle> run = current_task_run();
  if (!run) co_return;
  core::AsyncRwLock::ReadGuard passing = co_await run->gate->read();
  passing.unlock();
}

core::Task<std::optional<TaskRunHold>> hold_task_run_gate() {
  std::shared_ptr<TaskRunHandle> run = current_task_run();
  if (!run) co_return std::nullopt;
  core::AsyncRwLock::ReadGuard guard = co_await run->gate->read();
  std::optional<TaskRunHold> hold;
  hold.emplace();
  // The hold owns the handle, so the gate cannot be destroyed while the guard still refers to it.
  hold->run = std::move(run);
  hold->guard = std::move(guard);
  co_return hold;
}

}  // namespace quorvil::agent
