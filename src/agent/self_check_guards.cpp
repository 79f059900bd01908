#include "agent/self_check_guards.h"

namespace quorvil::agent {

AgentResult<void> mounted_ui_isolation_error(std::optional<std::string_view> code) {
  if (!code) return {};
  return std::unexpected(AgentError{AgentError::Kind::InvalidConfig, "Mounted UI fixture isolation changed"});
}

AgentResult<void> apply_mounted_ui_route(MessageRequest& request, const std::optional<std::string>& job_kind,
                                         const std::optional<std::string>& config_error,
                                         const std::optional<sidecars::ResolvedJobProfile>& job_profile,
                                         const std::optional<std::string>& agent) {
  if (!agent) return {};
  const bool task_route = job_kind == "task_execution" && !config_error &&
                          (!job_profile || (job_profile->job == "task_execution" && job_profile->profile.tool_use));
  if (!task_route) {
    return std::unexpected(AgentError{AgentError::Kind::InvalidConfig, "Mounted UI fixture requires the normal task route"});
  }
  request.agent = *agent;
  request.tools.reset();
  return {};
}

}  // namespace quorvil::agent
