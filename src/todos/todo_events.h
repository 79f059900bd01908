// The events that tell every web view how a meeting's to-dos changed: "todo:list" (the whole
// list), "todo:updated" (one to-do as it now stands), "todo:removed" and "todo:status". Each
// returns the shell's error when the event cannot be sent; callers drop it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/record.h"
#include "host/app_handle.h"
#include "todos/todo_item.h"

namespace quorvil::todos {

inline constexpr std::string_view kTodoListEvent = "todo:list";
inline constexpr std::string_view kTodoUpdatedEvent = "todo:updated";
inline constexpr std::string_view kTodoRemovedEvent = "todo:removed";
inline constexpr std::string_view kTodoStatusEvent = "todo:status";

// The payload of "todo:status": {todoId, status, error?, sessionId?}.
struct TodoStatusChange {
  std::string todo_id;
  TodoStatus status = TodoStatus::Pending;
  std::optional<std::string> error;
  std::optional<std::string> session_id;

  static constexpr auto fields() {
    return core::record<TodoStatusChange>("TodoStatusChange", core::field("todoId", &TodoStatusChange::todo_id),
                                          core::field("status", &TodoStatusChange::status),
                                          core::field("error", &TodoStatusChange::error).omit_when_none(),
                                          core::field("sessionId", &TodoStatusChange::session_id).omit_when_none());
  }
};

core::Json todo_status_payload(const TodoStatusChange& change);
// {"todo": the to-do, "sessionId": the meeting, left out when none}.
core::Json todo_updated_payload(const IpcTodoItem& todo, const std::optional<std::string>& session_id);

// The list as one JSON array ("[]" for none).
core::Status emit_todo_list(const host::AppHandle& app, const std::vector<IpcTodoItem>& todos);
core::Status emit_todo_updated(const host::AppHandle& app, const IpcTodoItem& todo,
                               const std::optional<std::string>& session_id);
// {"todoId": the id}.
core::Status emit_todo_removed(const host::AppHandle& app, std::string_view todo_id);
core::Status emit_todo_status(const host::AppHandle& app, const TodoStatusChange& change);

}  // namespace quorvil::todos
