// Whether a reply whose parent is not this turn's user message is still this turn's answer:
// the server compacted the conversation in the middle of the turn. The history must show,
// after the turn's message, complete automatic compaction cycles (a compaction request, its
// summary, a synthetic continuation), and the reply must answer the last continuation.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "agent/opencode_agent_service.h"
#include "core/runtime.h"

namespace quorvil::agent {

// The shape check over the collected history (oldest first); any doubt is a no.
bool correlate_compacted_reply(const nlohmann::json& history, const std::string& session_id,
                               const std::string& turn_message_id, const nlohmann::json& reply);

// Pages back through the session's messages (256 a page, at most 8 pages of at most 64 MiB)
// until the turn's message is found, then checks the shape; every failure is a no.
core::Task<bool> collect_turn_history(OpencodeAgentService service, std::string session_id, std::string directory,
                                      std::string turn_message_id, nlohmann::json reply);

}  // namespace quorvil::agent
