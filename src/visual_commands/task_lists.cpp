#include "visual_commands/task_lists.h"

#include <utility>

namespace quorvil::visual_commands {

std::size_t abort_pending_decision_tasks(DecisionTaskList& list) {
  core::PoisonableMutex::Guard guard(list.lock);
  if (guard.poisoned()) return 0;
  std::erase_if(list.handles, [](const core::JoinHandle<void>& handle) { return handle.is_finished(); });
  for (const auto& handle : list.handles) handle.abort();
  return list.handles.size();
}

core::Task<void> await_task_handles(std::vector<core::JoinHandle<void>> handles) {
  for (const auto& handle : handles) co_await handle.wait();
}

core::Task<void> close_blocking_writers(BlockingTaskList& list) {
  std::vector<core::JoinHandle<void>> handles;
  {
    core::PoisonableMutex::Guard guard(list.lock);
    list.closed = true;
    handles = std::exchange(list.handles, {});
  }
  co_await await_task_handles(std::move(handles));
}

}  // namespace quorvil::visual_commands
