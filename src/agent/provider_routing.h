// Routing the running agent server to this service's model credentials before a session or a
// message uses it. A service built for a model job needs its job registration, and the
// extraction agent when its messages go to that agent; any other service points the server's
// built-in "openai" and "openai-codex" providers at its API base address and key, keeps the
// extraction agent in the global configuration and registers the key in the server's auth
// store. One reader-writer lock per server address keeps rewrites of the routing apart from
// its users.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agent/agent_error.h"
#include "agent/event_log.h"
#include "agent/opencode_agent_service.h"
#include "agent/routing_lock.h"

namespace quorvil::agent {

// Makes the routing right for this service and returns a shared hold. `directory` is the
// working directory of the caller's session, sent with the auth registration. A task must not
// call this again for the same server while it keeps a hold. Stage lines go to `log`.
core::Task<AgentResult<RoutingHold>> acquire_sidecar_routing(OpencodeAgentService service, std::string directory,
                                                             const AgentEventLog& log = AgentEventLog::process_log());

// The same, releasing the hold at once.
core::Task<AgentResult<void>> ensure_sidecar_routing(OpencodeAgentService service, std::string directory,
                                                     const AgentEventLog& log = AgentEventLog::process_log());

// Points provider.openai and provider.openai-codex (and their models' addresses) at the API
// base address and key; true when a member was changed. Filling a model's missing api.id or
// api.npm alone counts as no change.
bool apply_provider_routing(nlohmann::json& config, std::string_view api_base, std::string_view api_key);

// Writes agent.extraction unless it is an object with a prompt that is not blank; true when
// it was written.
bool ensure_extraction_agent(nlohmann::json& config);

}  // namespace quorvil::agent
