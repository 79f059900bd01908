// Sending one message to an agent session: one guarded turn. Turns are serialised per agent
// session; the account, the server's provider routing and the session's turn lock are held
// until the message request has ended; the configuration the server runs with is logged; the
// request runs in a worker of its own that checks the reply is this turn's, raced against the
// turn guard, which gives a turn up when it stops making progress.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "agent/agent_sessions.h"
#include "agent/event_log.h"
#include "agent/message_request.h"
#include "agent/opencode_agent_service.h"
#include "agent/turn_limits.h"
#include "core/runtime.h"

namespace quorvil::agent {

// `message` as one text part, with the service's model, agent, variant and tools. The result
// is the reply body.
core::Task<AgentResult<std::string>> send_message(OpencodeAgentService service, std::string session_id,
                                                  std::string message, TurnLimits limits = {},
                                                  const AgentEventLog& log = AgentEventLog::process_log());

// The tools the agent server offers of its own.
inline constexpr std::array<std::string_view, 20> kServerTools = {
    "apply_patch", "bash", "batch", "codesearch", "edit",     "glob",      "grep",     "list",      "lsp",   "multiedit",
    "patch",       "question", "read", "skill",   "task",     "todoread",  "todowrite", "webfetch", "websearch", "write"};
// send_message with every tool switched off ({"*": false} and each of the server's own tools
// by name) in place of the service's tools.
core::Task<AgentResult<std::string>> send_message_without_tools(OpencodeAgentService service, std::string session_id,
                                                                std::string message);

// The common send, for callers that build their own request (parts with images, their own
// system text). The result is the reply body. The turn's request may outlive the send (a turn
// given up is aborted until its request ends): `log` must live as long.
core::Task<AgentResult<std::string>> send_message_legacy(OpencodeAgentService service, std::string session_id,
                                                         MessageRequest request, TurnLimits limits = {},
                                                         const AgentEventLog& log = AgentEventLog::process_log());

}  // namespace quorvil::agent
