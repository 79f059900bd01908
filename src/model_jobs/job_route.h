// How one model job reaches a model: through the product server's relay with the account's
// job profile, through the agent server's own providers with at most a fixed model, or not at
// all (the route carries the error the job then fails with). Routing never fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/runtime.h"
#include "model_jobs/profile_cache.h"
#include "settings/api_keys_config.h"
#include "sidecars/job_profiles.h"

namespace quorvil::model_jobs {

struct ModelJobRoute {
  settings::OpencodeConfig config;  // with the compatibility model applied, if any
  std::optional<sidecars::ResolvedJobProfile> resolved;  // relay routing
  std::optional<std::string> error;  // the job fails with this text
  bool model_pinned = false;  // the job may not fall back to the agent server's default model
  bool error_transient = false;  // the error was a time-out or failed connection while fetching
  sidecars::ModelJobKind kind = sidecars::ModelJobKind::MeetingSummary;  // the kind asked for
};

// The route for `kind` under the agent configuration (its token already resolved).
core::Task<ModelJobRoute> resolve_model_job_route(settings::OpencodeConfig config, sidecars::ModelJobKind kind,
                                                  JobProfileCache& cache = JobProfileCache::process(),
                                                  ProfileFetchOptions options = {});

// Compatibility routing (monostate), the relay profile, or the error text. After an error the
// cache entry of the current scope's account storage scope is dropped while it still holds
// this document.
using RelayChoice = std::variant<std::monostate, sidecars::ResolvedJobProfile, std::string>;
RelayChoice build_job_relay_route(const SharedJobProfiles& document, std::string_view address,
                                  sidecars::ModelJobKind kind, JobProfileCache& cache = JobProfileCache::process());

// The compatibility route; a valid legacy model (an "openai/" or "openai-codex/" prefix
// dropped) becomes "openai/" + its id and pins the job.
ModelJobRoute build_legacy_job_route(settings::OpencodeConfig config, std::optional<std::string_view> legacy_model,
                                     sidecars::ModelJobKind kind);

// The relay route, after the "Quorvil job profile selected" log line.
ModelJobRoute select_profile_route(settings::OpencodeConfig config, sidecars::ResolvedJobProfile resolved,
                                   sidecars::ModelJobKind kind);

// For a transcript-correction route that failed on a transient fetch error: the relay route
// from the document the current scope already holds, without any request; otherwise none.
std::optional<ModelJobRoute> refresh_transcript_correction_route(const ModelJobRoute& route);

// 1 to 200 bytes, no "/" and no white-space character.
bool is_valid_model_id(std::string_view text);

}  // namespace quorvil::model_jobs
