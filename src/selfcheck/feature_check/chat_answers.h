// How the chat turn checks read their agent server's answers: the busy-session map (session id
// to {"type": "busy" | "idle" | ...}) and the chat agent session's message list.
#pragma once

#include <string_view>

#include "core/json.h"

namespace quorvil::selfcheck::feature {

// The map's entry for the session is an object whose "type" is "busy".
bool session_is_busy(const core::Json& map, std::string_view agent_session_id);

// Every entry of the map is an object whose "type" is "idle" (an empty map is idle).
bool all_sessions_idle(const core::Json& map);

// An array of non-empty objects each holding a "parts" array, none of whose parts is a tool
// part.
bool messages_without_tools(const core::Json& messages);

}  // namespace quorvil::selfcheck::feature
