/*
 * Runs the summary job for a stored meeting and, if it succeeds, reads the to-dos back from
 * storage and emits them before answering. The read guard is taken first and held to the end, so
 * the job and the later read happen under the same guard.
 */
#include "workstream/process_session.h"

#include "agent/event_log.h"
#include "storage/account_switch_lock.h"
#include "todos/todo_events.h"
#include "todos/todo_store.h"
#include "workstream/pipeline_answers.h"
#include "workstream/workstream_summary.h"

namespace quorvil::workstream {

// The meeting's agent session is not kept yet, so the manager has none to offer the run.
core::Task<host::CommandEnvelope<core::Json>> pipeline_process_session(PipelineProcessSessionParams params,
                                                                           sessions::SessionManagerState&,
                                                                           host::AppHandle app) {
  auto held = co_await storage::acquire_account_switch_read_guard();
  const std::string id = params.session_id;
  agent::append_opencode_event_log(app, id, "debug", kLogStreamActive);
  WorkstreamSummaryRequest summary{id, std::nullopt, app};
  auto run = co_await run_workstream_summary_job(held, std::move(summary));
  if (run) {
    // Capturing the id by reference works because this coroutine's frame stays alive while the
    // blocking read is awaited.
    auto read = [&id] { return todos::read_session_todos(storage::resolve_sessions_root(), id); };
    auto todos = co_await core::Runtime::global().run_blocking(std::move(read));
    // A failed read or emit is ignored, so the envelope reports the outcome of the run alone.
    if (todos) (void)todos::emit_todo_list(app, *todos);
  }
  co_return write_pipeline_envelope(run);
}

}  // namespace quorvil::workstream
