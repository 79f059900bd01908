// `undo_file_edit`: the front end's undo of the agent's edit of a file in the current meeting.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "sessions/session_manager.h"

namespace quorvil::sessions {

inline constexpr std::string_view kFileRestoredEvent = "file-restored";

// Refused during a fresh self-check readback and while a run of the meeting goes on; under the
// account-switch read guard, the run gate, the file-edit lock and the current-meeting lock the
// working copy gets its backup back and the meeting's lists lose its records. On success the
// "chatbot" window, when open, gets "file-restored" with the id.
core::Task<core::Status> undo_file_edit(std::string file_id, std::string file_path, std::string backup_path,
                                        SessionManagerState& state, host::AppHandle app);

}  // namespace quorvil::sessions
