/*
 * Keeps the mutex in a function-local static, built on first use, and hands out its guard and
 * waiter count.
 */
#include "todos/todo_lock.h"

namespace quorvil::todos {

namespace {

core::AsyncMutex& todo_command_lock() {
  static core::AsyncMutex lock;
  return lock;
}

}  // namespace

core::Task<core::AsyncMutex::Guard> acquire_todo_command_lock() { return todo_command_lock().lock(); }

std::size_t todo_command_lock_waiters() { return todo_command_lock().waiter_count(); }

}  // namespace quorvil::todos
