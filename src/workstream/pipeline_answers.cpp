#include "workstream/pipeline_answers.h"

namespace quorvil::workstream {

core::Status emit_todo_list(const host::AppHandle& app, const std::vector<todos::IpcTodoItem>& todos) {
  if (!app.shell) return core::fail("no shell to emit to");
  return app.shell->emit_all("todo:list", todos::todo_items_to_json(todos));
}

host::CommandEnvelope<core::Json> write_pipeline_envelope(const core::Result<PipelineRunResult>& run) {
  if (!run) return host::CommandEnvelope<core::Json>::failure(run.error().message);
  return host::CommandEnvelope<core::Json>::ok(pipeline_run_result_to_json(*run));
}

}  // namespace quorvil::workstream
