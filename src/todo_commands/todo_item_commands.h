// The user's changes of a meeting's to-dos: `add_todo`, `update_todo`, `remove_todo`,
// `clear_todos` and `skip_todo`. Each holds the process-wide to-do lock from its start to its
// answer (`update_todo` inside the account-switch read guard), saves the meeting's files
// through the session manager, keeps the to-do list artifact in step (undoing the change when
// it cannot follow) and then tells the front end. Every answer is the envelope.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/record.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/command_envelope.h"
#include "sessions/session_manager.h"
#include "todos/todo_item.h"

namespace quorvil::todo_commands {

struct AddTodoRequest {
  std::string session_id;
  std::string description;
  std::optional<todos::TaskType> task_type;
  std::optional<std::vector<std::string>> target_files;
  std::optional<bool> creates_new_file;
  // The name of a file the to-do waits for: it joins the group of that name.
  std::optional<std::string> needs_file_hint;

  static constexpr auto fields() {
    return core::record<AddTodoRequest>("AddTodoRequest", core::field("sessionId", &AddTodoRequest::session_id),
                                        core::field("description", &AddTodoRequest::description),
                                        core::field("taskType", &AddTodoRequest::task_type),
                                        core::field("targetFiles", &AddTodoRequest::target_files),
                                        core::field("createsNewFile", &AddTodoRequest::creates_new_file),
                                        core::field("needsFileHint", &AddTodoRequest::needs_file_hint))
        .or_sequence();
  }
};

struct UpdateTodoFields {
  std::optional<std::string> description;
  std::optional<todos::TodoPriority> priority;
  std::optional<todos::TaskType> task_type;
  std::optional<std::vector<std::string>> target_files;

  static constexpr auto fields() {
    return core::record<UpdateTodoFields>("UpdateTodoFields", core::field("description", &UpdateTodoFields::description),
                                          core::field("priority", &UpdateTodoFields::priority),
                                          core::field("taskType", &UpdateTodoFields::task_type),
                                          core::field("targetFiles", &UpdateTodoFields::target_files))
        .or_sequence();
  }
};

struct UpdateTodoRequest {
  std::string todo_id;
  UpdateTodoFields updates;
  // The meeting to look in when the current meeting holds no to-do of the id.
  std::optional<std::string> session_id;

  static constexpr auto fields() {
    return core::record<UpdateTodoRequest>("UpdateTodoRequest", core::field("todoId", &UpdateTodoRequest::todo_id),
                                           core::field("updates", &UpdateTodoRequest::updates),
                                           core::field("sessionId", &UpdateTodoRequest::session_id))
        .or_sequence();
  }
};

struct RemoveTodoRequest {
  std::string todo_id;
  static constexpr auto fields() {
    return core::record<RemoveTodoRequest>("RemoveTodoRequest", core::field("todoId", &RemoveTodoRequest::todo_id))
        .or_sequence();
  }
};

// A new pending, medium to-do with a fresh UUID appended to the current meeting's list
// ("Session {} is no longer active" for another meeting); the artifact is published with the
// source "user_add", and the to-do taken out again when it cannot be. "todo:updated".
core::Task<host::CommandEnvelope<core::Json>> add_todo(AddTodoRequest request, sessions::SessionManagerState& state,
                                                       host::AppHandle app);
// The current meeting's to-do of the id, else the one of `sessionId`, gets the given fields;
// mirrored with "todo_updated". "todo:updated".
core::Task<host::CommandEnvelope<core::Json>> update_todo(UpdateTodoRequest request,
                                                          sessions::SessionManagerState& state, host::AppHandle app);
// Every to-do of the id leaves the current meeting's in-memory list, which is saved and
// mirrored with "todo_removed". "todo:removed".
core::Task<host::CommandEnvelope<core::Json>> remove_todo(RemoveTodoRequest request,
                                                          sessions::SessionManagerState& state, host::AppHandle app);
// The current meeting's list emptied, saved and mirrored with "todos_cleared". "todo:list" [].
core::Task<host::CommandEnvelope<core::Json>> clear_todos(sessions::SessionManagerState& state, host::AppHandle app);
// The to-do in the current meeting's file becomes skipped (its error cleared); the artifact is
// left as it is. "todo:status".
core::Task<host::CommandEnvelope<core::Json>> skip_todo(std::string todo_id, sessions::SessionManagerState& state,
                                                        host::AppHandle app);

}  // namespace quorvil::todo_commands
