// The front end's reads of a meeting's to-dos: `get_todos` (the current meeting's in-memory
// list, or a named meeting's file) and `get_todos_by_session`. Both answer the envelope with
// the list; neither changes anything or takes the to-do lock.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/record.h"
#include "core/runtime.h"
#include "host/command_envelope.h"
#include "sessions/session_manager.h"
#include "todos/todo_item.h"

namespace quorvil::todo_commands {

struct GetTodosParams {
  std::optional<std::string> session_id;
  static constexpr auto fields() {
    return core::record<GetTodosParams>("GetTodosParams", core::field("sessionId", &GetTodosParams::session_id))
        .or_sequence();
  }
};

// With a meeting id, that meeting's "data/todos.json" (a missing file is an empty list);
// without one, the list held for the current meeting, which never fails.
using TodoListEnvelope = host::CommandEnvelope<std::vector<todos::IpcTodoItem>>;

core::Task<TodoListEnvelope> get_todos(std::optional<GetTodosParams> params, sessions::SessionManagerState& state);
core::Task<TodoListEnvelope> get_todos_by_session(std::string session_id, sessions::SessionManagerState& state);

}  // namespace quorvil::todo_commands
