// Applying the to-do operation block of an agent's chat reply to a meeting's list, all or
// nothing: the list structure comes from the meeting's to-do list artifact (the list the agent
// was shown, checked against the group signatures it saw), the run state from
// "data/todos.json". Both are read once, under the meeting's write lock, which is held until
// the last write so that no agent run marks a to-do executing in between. The new list
// becomes the artifact's next version first, then the meeting's files.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "host/app_handle.h"
#include "sessions/session_manager.h"
#include "todos/todo_groups.h"

namespace quorvil::todo_commands {

struct TodoOpsError {
  enum class Kind {
    Rejected,       // nothing applied; the agent can mend its block and emit it again
    NotApplied,     // nothing applied: the stored list could not be read or written
    PartlyApplied,  // the artifact holds the new list, the meeting's files could not follow
  };
  Kind kind = Kind::Rejected;
  std::string message;  // written for the agent
};

// The meeting's attached files: the active meeting's in-memory context files when it is the
// meeting and holds some, else its session.json's `contextFiles`; empty when unreadable.
core::Task<std::vector<std::string>> session_attached_files(sessions::SessionManager& manager, std::string session_id);

// The number of operations applied.
core::Task<std::expected<std::size_t, TodoOpsError>> apply_todo_ops(sessions::SessionManager& manager,
                                                                    host::AppHandle app, std::string session_id,
                                                                    std::string ops_text,
                                                                    std::vector<todos::TodoGroupSignature> expected);

// Tests only: runs just before the batch takes the meeting's write lock, the last moment at
// which an agent run may mark a to-do executing.
void set_todo_ops_before_lock_hook(std::function<void()> hook);

}  // namespace quorvil::todo_commands
