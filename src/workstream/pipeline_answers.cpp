/*
 * Turns a run's result into the commands' answer envelope, passing on only the message of an
 * error.
 */
#include "workstream/pipeline_answers.h"

namespace quorvil::workstream {

host::CommandEnvelope<core::Json> write_pipeline_envelope(const core::Result<PipelineRunResult>& run) {
  if (!run) return host::CommandEnvelope<core::Json>::failure(run.error().message);
  return host::CommandEnvelope<core::Json>::ok(pipeline_run_result_to_json(*run));
}

}  // namespace quorvil::workstream
