#include "workstream/pipeline_answers.h"

namespace quorvil::workstream {

core::Status emit_todo_list(const app::AppHandle& app, const std::vector<todos::IpcTodoItem>& todos) {
  if (!app.shell) return core::fail("no shell to emit to");
  return app.shell->emit_all("todo:list", todos::todo_items_to_json(todos));
}

commands::CommandEnvelope<core::Json> write_pipeline_envelope(const core::Result<PipelineRunResult>& run) {
  if (!run) return commands::CommandEnvelope<core::Json>::failure(run.error().message);
  return commands::CommandEnvelope<core::Json>::ok(pipeline_run_result_to_json(*run));
}

}  // namespace quorvil::workstream
