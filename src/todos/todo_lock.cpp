#include "todos/todo_lock.h"

namespace quorvil::todos {

core::Task<core::AsyncMutex::Guard> acquire_todo_command_lock() {
  static core::AsyncMutex lock;
  return lock.lock();
}

}  // namespace quorvil::todos
