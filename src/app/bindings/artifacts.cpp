// Command rows of the area "Artifacts, pipeline entry points and office runtime".
#include "app/agent_event_relay.h"
#include "app/artifact_commands.h"
#include "app/bindings/bindings.h"
#include "app/workstream_commands.h"
#include "office_runtime/office_runtime.h"
#include "todo_commands/agent_run_commands.h"

namespace quorvil::app::bindings {

std::span<const commands::CommandBinding> artifacts_rows() {
  static constexpr auto kRows = commands::rows(
      commands::bind<"get_office_runtime_status", &office_runtime::get_office_runtime_status, "state">(),
      commands::bind<"retry_office_runtime_download", &office_runtime::retry_office_runtime_download, "app">(),
      commands::bind<"pipeline_process_audio", &app::pipeline_process_audio, "audioPath", "autoApply", "enableBackup",
           "parallelExecution", "maxConcurrentTasks", "emitterState", "mcpState">(),
      commands::bind<"pipeline_process_audio_for_session", &app::pipeline_process_audio_for_session, "params", "emitterState",
           "mcpState", "app">(),
      commands::bind<"submit_transcript", &app::submit_transcript, "params", "emitterState", "mcpState", "app">(),
      commands::bind<"opencode_stream_events", &app::opencode_stream_events, "sessionId", "emitterState">(),
      commands::bind<"ipc_supersede_artifact", &app::ipc_supersede_artifact, "request", "app">(),
      commands::bind<"ipc_get_artifact", &app::ipc_get_artifact, "id", "version">(),
      commands::bind<"ipc_list_artifacts", &app::ipc_list_artifacts>(),
      commands::bind<"approve_and_execute", &todo_commands::approve_and_execute, "params", "app">());
  return kRows;
}

}  // namespace quorvil::app::bindings
