// Starting a model job from its route: one "model_job_profile" row in the meeting's
// processing-timing journal, and the job's agent service configured for the route (the relay
// model pinned, tools off where the profile says, a failed route's text carried so that the
// job fails with it when it first talks to the agent server).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent/opencode_agent_service.h"
#include "core/json.h"
#include "core/runtime.h"
#include "model_jobs/job_route.h"

namespace quorvil::model_jobs {

// Every tool denied.
inline constexpr std::string_view kDenyAllTools = R"({"*":false})";

struct ModelJobContext {
  agent::OpencodeAgentService service;  // the route applied, the meeting set
};

// Writes the row, builds the service and sets its meeting. Never fails.
ModelJobContext begin_model_job(const ModelJobRoute& route, std::string_view meeting_id);

agent::OpencodeAgentService build_job_agent_service(const ModelJobRoute& route);

// The details of the row: the current scope's run id (a fresh one outside any scope), the
// job, the profile, whether the route is compatibility routing, its error, the model and
// reasoning effort of a compatibility model, and "sidecar_default" without a profile.
core::Json model_job_profile_details(const ModelJobRoute& route);

// Appends the row to <meeting>/data/processing-timing of the active account; without one, or
// when the append fails, nothing is written.
void record_model_job_profile(std::string_view meeting_id, const ModelJobRoute& route);

struct MeetingModelJobs {
  ModelJobContext transcript_correction;
  ModelJobContext screenshot_terminology;
  ModelJobRoute transcript_correction_route;
};

// The transcript-correction job, then the screenshot-terminology job. Never fails: failed
// routes travel inside the contexts.
core::Task<MeetingModelJobs> prepare_meeting_model_jobs(settings::OpencodeConfig config, std::string meeting_id,
                                                        JobProfileCache& cache = JobProfileCache::process());

}  // namespace quorvil::model_jobs
