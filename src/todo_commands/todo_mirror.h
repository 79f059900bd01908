// Keeping a meeting's to-do list artifact in step with "data/todos.json" after a to-do command
// saved the file: the saved list is published as the artifact's next version; when that
// cannot be written the file is rolled back to the artifact's list, with the run state of the
// live list kept, so the two copies agree again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime.h"
#include "host/app_handle.h"
#include "sessions/session_manager.h"
#include "todos/todo_item.h"

namespace quorvil::todo_commands {

enum class MirrorOutcome {
  Mirrored,    // the artifact holds the list, or there was no meeting to mirror
  RolledBack,  // the artifact could not be written; the file holds the artifact's list again
  Failed,      // the artifact could not be written and the file not put back, or not read
};

inline constexpr std::string_view kChangeUndone = "The change could not be saved and was undone — please try again.";
inline constexpr std::string_view kChangeNotUndone =
    "The change could not be saved, and undoing it also failed — reopen the session to see the saved list.";

// The message a command answers for a failed outcome; none for Mirrored.
std::optional<std::string> mirror_failure_message(MirrorOutcome outcome);

// `session_id` none: the current meeting (Mirrored without one). `previous` is the meeting's
// list as the command found it before its change, possibly empty.
core::Task<MirrorOutcome> mirror_todos_to_artifact(sessions::SessionManager& manager, host::AppHandle app,
                                                   std::optional<std::string> session_id, std::string source,
                                                   std::vector<todos::IpcTodoItem> previous);

}  // namespace quorvil::todo_commands
