// Warming the agent up for a meeting before its first message: the agent server started (or
// the running one confirmed) and the meeting's agent session resolved, at most one warm-up
// at a time per meeting.
#pragma once

#include <string>

#include "agent/opencode_agent_service.h"
#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "sessions/session_manager.h"

namespace quorvil::chat_commands {

// Null when done or skipped because a warm-up of the meeting runs; else "warmup start failed:
// {}" or "warmup session creation failed: {}", or the refusal of an id that is not one plain
// path component.
core::Task<core::Status> warmup_opencode(std::string session_id,
                                         sessions::SessionManagerState& session_state,
                                         host::AppHandle app);

// The same with the agent service given (the command builds it from the meeting's model
// settings).
core::Task<core::Status> warmup_with_service(std::string session_id,
                                             sessions::SessionManager& manager,
                                             agent::OpencodeAgentService service);

}  // namespace quorvil::chat_commands
