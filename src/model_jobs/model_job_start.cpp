/*
 * Turns a finished route into a configured agent service and a journal row. begin_model_job writes
 * the row first, then builds the service, and a route with an error passes through both steps like
 * any other. prepare_meeting_model_jobs does this for two jobs in turn, so their rows appear in a
 * fixed order.
 */
#include "model_jobs/model_job_start.h"

#include "agent/job_registration.h"
#include "core/ids.h"
#include "diagnostics/diagnostics_log.h"
#include "diagnostics/processing_timing.h"
#include "model_jobs/model_job_scope.h"

namespace quorvil::model_jobs {

using sidecars::job_kind_wire_name;

agent::OpencodeAgentService build_job_agent_service(const ModelJobRoute& route) {
  agent::OpencodeAgentService service = agent::create_opencode_agent_service(route.config);
  service.job_model_required = route.model_pinned;
  // A relay profile overrides the configuration: its model replaces the configured one and the
  // configured variant is cleared. Tools are only ever taken away here; a profile with tool use
  // leaves tools_json as the service was created.
  if (route.resolved) {
    service.job_model_required = true;
    service.model = agent::job_provider_id(*route.resolved) + "/" + route.resolved->profile.model;
    service.variant.reset();
    if (!route.resolved->profile.tool_use) service.tools_json = std::string(kDenyAllTools);
    service.job_profile = route.resolved;
  }
  service.config_error = route.error;
  service.job_kind = std::string(job_kind_wire_name(route.kind));
  return service;
}

core::Json model_job_profile_details(const ModelJobRoute& route) {
  const std::shared_ptr<ModelJobScope> scope = current_model_job_scope();
  core::Json details = core::Json::object();
  // Outside a scope each call makes a new id, so rows of related jobs then share none.
  details["processing_run_id"] = scope ? scope->run_id() : core::new_uuid();
  details["job"] = std::string(job_kind_wire_name(route.kind));
  details["profile"] = route.resolved ? sidecars::to_json_job_profile(*route.resolved) : core::Json(nullptr);
  // True only for a route with neither profile nor error, so a failed route does not count as
  // compatibility.
  details["compatibility"] = !route.resolved && !route.error;
  details["error"] = route.error ? core::Json(*route.error) : core::Json(nullptr);
  details["model"] = route.config.model ? core::Json(*route.config.model) : core::Json(nullptr);
  details["reasoning_effort"] =
      route.config.model && route.config.variant ? core::Json(*route.config.variant) : core::Json(nullptr);
  details["protocol"] = route.resolved ? core::Json(nullptr) : core::Json("sidecar_default");
  return details;
}

void record_model_job_profile(std::string_view meeting_id, const ModelJobRoute& route) {
  const diagnostics::ProcessingTimingTarget target = diagnostics::open_processing_timing(meeting_id);
  // Without a directory the row is skipped and the job still starts.
  if (!target.directory) return;
  diagnostics::append_diagnostics_event(*target.directory, "model_job_profile", model_job_profile_details(route));
}

ModelJobContext begin_model_job(const ModelJobRoute& route, std::string_view meeting_id) {
  record_model_job_profile(meeting_id, route);
  ModelJobContext context{build_job_agent_service(route)};
  context.service.job_session_id = std::string(meeting_id);
  return context;
}

core::Task<MeetingModelJobs> prepare_meeting_model_jobs(settings::OpencodeConfig config, std::string meeting_id,
                                                        JobProfileCache& cache) {
  // Filled member by member: GCC 12 miscompiles a braced aggregate in a coroutine.
  MeetingModelJobs jobs;
  // The configuration is copied here because the second job needs it too, and moved only there.
  // The route is kept beside its context, which holds just the service and not the transient flag.
  jobs.transcript_correction_route =
      co_await resolve_model_job_route(config, sidecars::ModelJobKind::TranscriptCorrection, cache);
  jobs.transcript_correction = begin_model_job(jobs.transcript_correction_route, meeting_id);
  ModelJobRoute terminology =
      co_await resolve_model_job_route(std::move(config), sidecars::ModelJobKind::ScreenshotTerminology, cache);
  jobs.screenshot_terminology = begin_model_job(terminology, meeting_id);
  co_return jobs;
}

}  // namespace quorvil::model_jobs
