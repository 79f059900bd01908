// What a model job needs in the running agent server: a provider entry that routes the job's
// model to its relay with the account's key, and the hidden, tool-less analysis agent. The
// registration is built from the service's job profile, compared with the server's global
// configuration and written into it.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "agent/agent_error.h"
#include "agent/opencode_agent_service.h"
#include "core/runtime.h"
#include "sidecars/job_profiles.h"

namespace quorvil::agent {

inline constexpr std::string_view kJobAnalysisAgent = "quorvil-job-analysis";

// "quorvil-" + SHA-256 of the relay base (64 lower-case hex digits) + "-" + the job.
std::string job_provider_id(const sidecars::ResolvedJobProfile& profile);

// None without a job profile; InvalidConfig when the service has a route error or no usable
// credentials.
AgentResult<std::optional<nlohmann::json>> build_job_registration(const OpencodeAgentService& service);

// GET /global/config: an object whose "provider" and "agent" members, when present, are
// objects. A timeout or refused connection is tried once more after 150 ms.
core::Task<AgentResult<nlohmann::json>> read_sidecar_global_config(OpencodeAgentService service);

// The running provider entry and analysis agent equal the expected ones (JSON equality; a
// missing entry counts as null) and the running list of enabled providers, when it has one,
// holds the provider. The server answers a written entry as it was written.
bool job_registration_matches(const nlohmann::json& running, const nlohmann::json& expected,
                              std::string_view provider_id);

// True when the server already carries the registration built now; false without a job
// profile (no request is made).
core::Task<AgentResult<bool>> check_job_registration(OpencodeAgentService service);

// PATCH /global/config with the document; a job's provider is added to the server's list of
// enabled providers when it has one.
core::Task<AgentResult<void>> write_job_registration(OpencodeAgentService service, nlohmann::json document);

}  // namespace quorvil::agent
