#include "todos/todo_lock.h"

namespace quorvil::todos {

core::Task<core::AsyncMutex::Guard> lock_todo_mutations() {
  static core::AsyncMutex lock;
  return lock.lock();
}

}  // namespace quorvil::todos
