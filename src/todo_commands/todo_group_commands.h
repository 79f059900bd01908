// The user's grouping of a meeting's to-dos by file: `attach_file_to_todo_group` (a waiting
// group's pending to-dos become bound to the file, which joins the meeting's context files),
// `detach_todo_group_file` (the pending to-dos of a bound group wait again in their former
// group), `move_todo_to_group`, `reorder_todos` and `rebind_todo`. Each holds the process-wide
// to-do lock from its state check to its answer, is refused while an agent run executes,
// saves the meeting's files, mirrors the list into its artifact (a failure there is ignored),
// drops the context files no to-do names any more and sends "todo:list" for the current
// meeting. Every answer is the envelope.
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

namespace quorvil::todo_commands {

struct AttachFileToTodoGroupParams {
  std::string session_id;
  std::string group_key;  // "" addresses the waiting to-dos without a group key
  std::string file_path;  // used unchanged

  static constexpr auto fields() {
    return core::record<AttachFileToTodoGroupParams>(
               "AttachFileToTodoGroupParams", core::field("sessionId", &AttachFileToTodoGroupParams::session_id),
               core::field("groupKey", &AttachFileToTodoGroupParams::group_key),
               core::field("filePath", &AttachFileToTodoGroupParams::file_path))
        .or_sequence();
  }
};

struct DetachTodoGroupFileParams {
  std::string session_id;
  std::vector<std::string> target_files;  // the bound group's files as its to-dos hold them

  static constexpr auto fields() {
    return core::record<DetachTodoGroupFileParams>(
               "DetachTodoGroupFileParams", core::field("sessionId", &DetachTodoGroupFileParams::session_id),
               core::field("targetFiles", &DetachTodoGroupFileParams::target_files))
        .or_sequence();
  }
};

struct MoveTodoToGroupParams {
  std::string session_id;
  std::string todo_id;
  std::string group_key;
  std::optional<std::vector<std::string>> ordered_ids;  // the new order, applied after the move

  static constexpr auto fields() {
    return core::record<MoveTodoToGroupParams>("MoveTodoToGroupParams",
                                               core::field("sessionId", &MoveTodoToGroupParams::session_id),
                                               core::field("todoId", &MoveTodoToGroupParams::todo_id),
                                               core::field("groupKey", &MoveTodoToGroupParams::group_key),
                                               core::field("orderedIds", &MoveTodoToGroupParams::ordered_ids))
        .or_sequence();
  }
};

struct ReorderTodosParams {
  std::string session_id;
  std::vector<std::string> ordered_ids;

  static constexpr auto fields() {
    return core::record<ReorderTodosParams>("ReorderTodosParams",
                                            core::field("sessionId", &ReorderTodosParams::session_id),
                                            core::field("orderedIds", &ReorderTodosParams::ordered_ids))
        .or_sequence();
  }
};

struct RebindTodoParams {
  std::string session_id;
  std::string todo_id;
  std::string target_file;  // used unchanged
  std::optional<std::vector<std::string>> ordered_ids;

  static constexpr auto fields() {
    return core::record<RebindTodoParams>("RebindTodoParams", core::field("sessionId", &RebindTodoParams::session_id),
                                          core::field("todoId", &RebindTodoParams::todo_id),
                                          core::field("targetFile", &RebindTodoParams::target_file),
                                          core::field("orderedIds", &RebindTodoParams::ordered_ids))
        .or_sequence();
  }
};

// {"bound": N}; the file joins the meeting's context files even when N is 0.
core::Task<host::CommandEnvelope<core::Json>> attach_file_to_todo_group(AttachFileToTodoGroupParams params,
                                                                        sessions::SessionManagerState& state,
                                                                        host::AppHandle app);
core::Task<host::CommandEnvelope<core::Json>> detach_todo_group_file(DetachTodoGroupFileParams params,
                                                                     sessions::SessionManagerState& state,
                                                                     host::AppHandle app);
core::Task<host::CommandEnvelope<core::Json>> move_todo_to_group(MoveTodoToGroupParams params,
                                                                 sessions::SessionManagerState& state,
                                                                 host::AppHandle app);
// A to-do file that exists but cannot be read answers its error and is left as it is.
core::Task<host::CommandEnvelope<core::Json>> reorder_todos(ReorderTodosParams params,
                                                            sessions::SessionManagerState& state, host::AppHandle app);
core::Task<host::CommandEnvelope<core::Json>> rebind_todo(RebindTodoParams params, sessions::SessionManagerState& state,
                                                          host::AppHandle app);

}  // namespace quorvil::todo_commands
