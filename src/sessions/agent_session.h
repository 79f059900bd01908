// The meeting's own agent session: the turns about a meeting are sent into one agent session
// bound to the meeting's folder, so that the agent keeps the meeting's context. It is found in
// the session manager's cache, else in `session.json` (confirmed by the agent server), else
// created in the meeting's folder, its id written to `session.json` and cached.
#pragma once

#include <string>
#include <string_view>

#include "agent/agent_sessions.h"
#include "core/runtime.h"
#include "sessions/session_manager.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"

namespace quorvil::sessions {

// Sets `opencodeSessionId` and `updatedAt` (now) in the meeting's session.json.
storage::StorageStatus persist_opencode_session_id(const storage::StorageRoot& root, std::string_view session_id,
                                                   std::string_view agent_session_id);

// The meeting's agent session id, or the agent's error of starting the server or creating the
// session (then nothing is cached or written). Concurrent callers get the same session: the
// slow paths of all meetings run one at a time under the manager's creation lock.
core::Task<agent::AgentResult<std::string>> resolve_opencode_session(SessionManager& manager, std::string session_id,
                                                                     agent::OpencodeAgentService agent);

}  // namespace quorvil::sessions
