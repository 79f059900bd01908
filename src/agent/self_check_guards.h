// The mounted UI self-check sends its messages only while its fixture is still isolated (the
// process's records, working directory, home and sessions root all point into its data
// root, under the account it recorded), and only on the normal task route, with the agent it
// pins and no tool switches of the caller.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent/agent_sessions.h"
#include "agent/message_request.h"
#include "sidecars/job_profiles.h"

namespace quorvil::agent {

// None when isolated; "fixed_ui_mode_required" when this process runs no UI self-check, else
// "fixture_isolation_changed". The self-check's record stays locked for the whole check.
std::optional<std::string_view> check_mounted_ui_isolation(const std::filesystem::path& root);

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
