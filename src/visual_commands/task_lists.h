// The screen context's two lists of running work: the decision tasks, which a stop aborts,
// and the storage steps on blocking workers, which a finish waits for before it closes the
// list to new ones.
#pragma once

#include <cstddef>
#include <vector>

#include "core/join_handle.h"
#include "core/poisonable_mutex.h"

namespace quorvil::visual_commands {

struct DecisionTaskList {
  core::PoisonableMutex lock;
  std::vector<core::JoinHandle<void>> handles;
};

struct BlockingTaskList {
  core::PoisonableMutex lock;
  std::vector<core::JoinHandle<void>> handles;
  bool closed = false;  // no storage step starts once set
};

// Forgets the tasks that ended, aborts the others (they stay listed) and answers how many
// remain; 0 and nothing done when the list's lock is poisoned.
std::size_t abort_pending_decision_tasks(DecisionTaskList& list);

// Waits for each task in list order; how each ended is not looked at.
core::Task<void> await_task_handles(std::vector<core::JoinHandle<void>> handles);

// Closes the list, takes its handles and waits for each in order.
core::Task<void> close_blocking_writers(BlockingTaskList& list);

}  // namespace quorvil::visual_commands
