// Command rows of the area "Tool registry, runtime check and voice".
#include "app/bindings/bindings.h"
#include "batch_transcription/voice_transcription.h"
#include "settings/runtime_check.h"
#include "todo_commands/skills_tools.h"
#include "workstream/process_session.h"

namespace quorvil::app::bindings {

std::span<const commands::CommandBinding> tools_rows() {
  static constexpr auto kRows = commands::rows(
      commands::bind<"check_runtime", &settings::check_runtime, "state">(),
      commands::bind<"mcp_skills_list", &todo_commands::mcp_skills_list, "taskType", "state">(),
      commands::bind<"mcp_skills_execute", &todo_commands::mcp_skills_execute, "skillId", "taskDescription",
                     "targetFiles", "state">(),
      commands::bind<"pipeline_process_session", &workstream::pipeline_process_session, "params", "sessionState", "app">(),
      commands::bind<"transcribe_voice", &batch_transcription::transcribe_voice, "audio", "mimeType", "app">());
  return kRows;
}

}  // namespace quorvil::app::bindings
