// Before every message the agent server's configuration, providers and auth methods are read
// and their beginnings logged, so that a failed turn can be matched with the routing it ran
// under. Those answers hold keys in clear: each key is replaced by its credential tag before
// anything is cut or logged.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "agent/event_log.h"
#include "agent/opencode_agent_service.h"
#include "core/runtime.h"

namespace quorvil::agent {

// The body with the service's own key or token, and every string held by a member named like a
// secret ("apiKey", "key", "token", "access", "refresh", "password", "secret", ...), replaced by
// its credential tag.
std::string redact_credentials(std::string_view body, const OpencodeAgentService& service);

// GET /config, /config/providers and /provider/auth one after another, each limited to
// `limit`; a "diagnostic" stage line with the first 400 characters of the redacted answer, or a
// "diagnostic-error" line. Nothing here fails the send.
core::Task<void> log_config_snapshot(OpencodeAgentService service, std::string directory,
                                     std::chrono::milliseconds limit, const AgentEventLog& log);

}  // namespace quorvil::agent
