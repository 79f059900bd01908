// Agent sessions: creating one bound to a directory, checking that a remembered one still
// exists, and stopping the work running in one. The operations take a copy of the service,
// so that a caller need not keep its own alive while they run.
#pragma once

#include <expected>
#include <string>

#include "agent/agent_error.h"
#include "agent/opencode_agent_service.h"
#include "core/runtime.h"

namespace quorvil::agent {

// Both creations first make the server's routing right for this service (and keep it so
// until they end); a routing refusal is their error.
//
// In the agent's working directory (the account's sessions folder): up to 12 attempts of
// 3 s, 1 s apart, only failures to get an answer retried; the id is the answer's
// "session_id", "sessionId" or "id" string (top level, then under "data"), or a plain-text
// answer itself. Writes stage lines to the agent event log.
core::Task<AgentResult<std::string>> create_session(OpencodeAgentService service);

// Up to 3 attempts of 20 s, 2 s apart, after a health probe that is only reported; only
// failures to get an answer are retried. The id is the answer's top-level "id" string.
core::Task<AgentResult<std::string>> create_session_in_dir(OpencodeAgentService service,
                                                           std::string directory);

// True when the server knows the session; every failure counts as stale (false).
core::Task<bool> verify_opencode_session(OpencodeAgentService service, std::string session_id);

// POST /session/<id>/abort {"force":...}: true when confirmed or unanswered in the body,
// false for an unknown session, else the server's own boolean.
core::Task<AgentResult<bool>> abort_session(OpencodeAgentService service, std::string session_id,
                                            std::string directory, bool force);

}  // namespace quorvil::agent
