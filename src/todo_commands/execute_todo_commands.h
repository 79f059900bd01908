// The front end's commands that hand one to-do of the open meeting to the agent: `execute_todo`
// and `retry_todo` (the same for a to-do run before, whatever its status). Each answers when
// the execution has ended, with {success, data: null} or {success: false, error}; the to-do's
// progress reaches the views as "todo:status" events.
#pragma once

#include <string>

#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/command_envelope.h"
#include "sessions/session_manager.h"

namespace quorvil::todo_commands {

core::Task<host::CommandEnvelope<core::Json>> execute_todo_command(std::string todo_id,
                                                                   sessions::SessionManagerState& state,
                                                                   host::AppHandle app);
core::Task<host::CommandEnvelope<core::Json>> retry_todo_command(std::string todo_id,
                                                                 sessions::SessionManagerState& state,
                                                                 host::AppHandle app);

}  // namespace quorvil::todo_commands
