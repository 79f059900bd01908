// Whether a running agent server already routes models the way a service needs: its
// /config answer compared with the service's provider credentials, every mismatch explained
// in one warning line that names the difference without ever showing a key; and the paths
// at which two registration documents differ.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/agent_error.h"
#include "agent/opencode_agent_service.h"
#include "core/runtime.h"

namespace quorvil::agent {

// The providers the service routes, in order.
inline constexpr std::string_view kComparedProviderIds[] = {"openai", "openai-codex"};

// Whether the running configuration is compared, or only the service's own routing checked.
enum class RoutingCheck { OwnRoutingOnly, CompareRunning };

// A job registration that cannot be built, or invalid credentials, fail with their message;
// unavailable credentials answer whether `check` compares; with OwnRoutingOnly the answer is
// false; a configuration without a "provider" member is taken as matching; otherwise a
// service with a job profile compares its registration, any other running_routing_matches
// (a configuration whose providers are all model jobs' registrations is taken as matching).
std::expected<bool, AgentError> routing_matches_expected(const OpencodeAgentService& service,
                                                         const std::optional<nlohmann::json>& running,
                                                         RoutingCheck check);

// Each routed provider's `api`, `options.apiKey` and model `api.url` must equal the expected
// address and key; the first mismatch is logged ("[dev-479] routing mismatch: ...") and
// answers false.
bool running_routing_matches(const nlohmann::json& running, std::string_view api_base, std::string_view api_key);

// Appends to `paths` every place where `running` differs from `expected`, parts joined by
// "." ("<model>" for keys under "provider.models"; ".<unexpected fields>" for members the
// expected side lacks).
void registration_mismatch_paths(const nlohmann::json& running, const nlohmann::json& expected, const std::string& path,
                                 std::vector<std::string>& paths);

// The running registration of provider `provider_id` against the expected one: true when they
// match. Otherwise one warning "OpenCode startup rejected an existing job registration" names
// the differing paths, the credential tags of both keys (never the keys), the managed pid and
// whether the account scope is still the service's; the answer is false.
core::Task<bool> verify_startup_job_registration(OpencodeAgentService service, nlohmann::json running,
                                                 nlohmann::json expected, std::string provider_id);

}  // namespace quorvil::agent
