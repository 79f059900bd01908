// The one process-wide to-do mutation lock: every change of a meeting's to-do list that reads
// the list, changes it and writes it back holds it, so no two such changes interleave.
#pragma once

#include <cstddef>

#include "core/async_lock.h"
#include "core/runtime.h"

namespace quorvil::todos {

// Waits for the lock; dropping the guard releases it.
core::Task<core::AsyncMutex::Guard> acquire_todo_command_lock();

// How many tasks wait for the lock now.
std::size_t todo_command_lock_waiters();

}  // namespace quorvil::todos
