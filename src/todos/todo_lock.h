// The one process-wide to-do mutation lock: every change of a meeting's to-do list that reads
// the list, changes it and writes it back holds it, so no two such changes interleave.
#pragma once

#include "core/async_lock.h"
#include "core/runtime.h"

namespace quorvil::todos {

// Waits for the lock; dropping the guard releases it.
core::Task<core::AsyncMutex::Guard> acquire_todo_command_lock();

}  // namespace quorvil::todos
