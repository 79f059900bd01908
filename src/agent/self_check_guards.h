// An agent server bound to one data root takes messages only while that root is still isolated
// (the seam's refusal), and only on the normal task route, with the agent it pins and no tool
// switches of the caller.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent/agent_sessions.h"
#include "agent/message_request.h"
#include "sidecars/job_profiles.h"

namespace quorvil::agent {

// Any code is refused with "Mounted UI fixture isolation changed".
AgentResult<void> mounted_ui_isolation_error(std::optional<std::string_view> code);

// With an agent to pin: refused unless the route is the normal task route (job kind
// "task_execution", no route error, a profile, when present, of that job with tool use);
// otherwise the request gets that agent and loses its tools. Without one nothing changes.
AgentResult<void> apply_mounted_ui_route(MessageRequest& request, const std::optional<std::string>& job_kind,
                                         const std::optional<std::string>& config_error,
                                         const std::optional<sidecars::ResolvedJobProfile>& job_profile,
                                         const std::optional<std::string>& agent);

}  // namespace quorvil::agent
