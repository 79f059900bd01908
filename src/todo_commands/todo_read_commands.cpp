/*
 * Answers both commands from one of two sources: a named meeting goes through a file read on the
 * blocking pool, and no name gives the manager's snapshot of the current meeting.
 */
#include "todo_commands/todo_read_commands.h"

#include "sessions/session_manager_error.h"
#include "todos/todo_store.h"

namespace quorvil::todo_commands {
namespace {

// The lambda's references stay valid because this coroutine's frame, which holds `session_id`,
// lives until the awaited read is done.
core::Task<TodoListEnvelope> stored_todos(sessions::SessionManager& manager, std::string session_id) {
  auto read = [&manager, &session_id] { return todos::read_session_todos(manager.store(), session_id); };
  auto items = co_await manager.runtime().run_blocking(std::move(read));
  if (!items) co_return TodoListEnvelope::failure(sessions::SessionManagerError::storage_error(items.error()).message());
  co_return TodoListEnvelope::ok(std::move(*items));
}

}  // namespace

core::Task<TodoListEnvelope> get_todos(std::optional<GetTodosParams> params, sessions::SessionManagerState& state) {
  // Absent parameters and parameters without an id are treated alike.
  if (params && params->session_id) co_return co_await stored_todos(*state.manager, std::move(*params->session_id));
  co_return TodoListEnvelope::ok(co_await state.manager->current_todo_list_snapshot());
}

core::Task<TodoListEnvelope> get_todos_by_session(std::string session_id, sessions::SessionManagerState& state) {
  co_return co_await stored_todos(*state.manager, std::move(session_id));
}

}  // namespace quorvil::todo_commands
