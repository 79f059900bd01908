/*
 * Builds the JSON payloads of the to-do events and sends them through the app handle's shell. The
 * senders pass their payload and event name to one local helper, which holds the check for a
 * shell. The status and updated payloads have builders of their own, so that JSON can be had
 * without sending anything.
 */
#include "todos/todo_events.h"

#include <nlohmann/json.hpp>

#include "core/json_write.h"
#include "shell/shell.h"

namespace quorvil::todos {
namespace {

core::Status emit(const host::AppHandle& app, std::string_view event, const core::Json& payload) {
  // An app handle that carries no shell gives an error status here instead of a null dereference
  // below.
  if (!app.shell) return core::fail("no shell to emit to");
  return app.shell->emit_all(event, payload);
}

}  // namespace

core::Json todo_status_payload(const TodoStatusChange& change) { return core::to_json_value(change); }

core::Json todo_updated_payload(const IpcTodoItem& todo, const std::optional<std::string>& session_id) {
  core::Json payload = core::Json::object();
  payload["todo"] = todo_item_to_json(todo);
  if (session_id) payload["sessionId"] = *session_id;
  return payload;
}

core::Status emit_todo_list(const host::AppHandle& app, const std::vector<IpcTodoItem>& todos) {
  return emit(app, kTodoListEvent, todo_items_to_json(todos));
}

core::Status emit_todo_updated(const host::AppHandle& app, const IpcTodoItem& todo,
                               const std::optional<std::string>& session_id) {
  return emit(app, kTodoUpdatedEvent, todo_updated_payload(todo, session_id));
}

core::Status emit_todo_removed(const host::AppHandle& app, std::string_view todo_id) {
  core::Json payload = core::Json::object();
  // The view is copied into an owned string, so the payload does not depend on the caller's
  // buffer.
  payload["todoId"] = std::string(todo_id);
  return emit(app, kTodoRemovedEvent, payload);
}

core::Status emit_todo_status(const host::AppHandle& app, const TodoStatusChange& change) {
  return emit(app, kTodoStatusEvent, todo_status_payload(change));
}

}  // namespace quorvil::todos
