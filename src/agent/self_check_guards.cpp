/*
 * Compares the live process state with one data root and answers a short code when they disagree;
 * the code is turned into a refusal with one fixed message. A separate step writes the pinned
 * agent into a request, but only on the task route. Both steps run before a message is sent.
 */
#include "agent/self_check_guards.h"

#include "core/environment.h"
#include "host/ui_check_state.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"
#include "sealed_case/ui_check_root_marker.h"

namespace quorvil::agent {
namespace fs = std::filesystem;
namespace {

// Compared as paths: a repeated or trailing separator makes no difference.
bool same_path(const fs::path& a, const fs::path& b) {
  // "/a/b/" normalises to a path without a filename, so its parent "/a/b" is taken; a bare root
  // stays as it is. The comparison is textual and resolves no links.
  auto normal = [](const fs::path& p) {
    fs::path n = p.lexically_normal();
    return n.has_filename() || n == n.root_path() ? n : n.parent_path();
  };
  return normal(a) == normal(b);
}

}  // namespace

std::optional<std::string_view> check_mounted_ui_isolation(const fs::path& root) {
  constexpr std::string_view kChanged = "fixture_isolation_changed";
  std::optional<std::string_view> outcome;
  const bool running = host::inspect_ui_check_state([&](const host::UiCheckState& state) {
    const auto user = storage::active_account_scope();
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    const auto home = core::environment_variable("HOME");
    // The order matters: the account and HOME optionals are tested before they are dereferenced,
    // and `ec` before `cwd` is compared.
    const bool isolated = !state.fresh_readback && same_path(state.data_root, root) && sealed_case::is_standalone_ui_root(root) && user &&
                          state.recorded_account && *user == *state.recorded_account &&
                          same_path(storage::configured_sessions_root(), root / "sessions") && !ec && same_path(cwd, root) &&
                          home && same_path(*home, root / "home");
    if (!isolated) outcome = kChanged;
  });
  if (!running) return "fixed_ui_mode_required";
  return outcome;
}

AgentResult<void> mounted_ui_isolation_error(std::optional<std::string_view> code) {
  if (!code) return {};
  return std::unexpected(AgentError{AgentError::Kind::InvalidConfig, "Mounted UI fixture isolation changed"});
}

AgentResult<void> apply_mounted_ui_route(MessageRequest& request, const std::optional<std::string>& job_kind,
                                         const std::optional<std::string>& config_error,
                                         const std::optional<sidecars::ResolvedJobProfile>& job_profile,
                                         const std::optional<std::string>& agent) {
  if (!agent) return {};
  // An absent job kind compares unequal and is refused, while an absent profile passes.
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
