// Command rows of the area "Tool registry, runtime check and voice".
#include "app/bindings/bindings.h"
#include "batch_transcription/voice_transcription.h"
#include "settings/runtime_check.h"
#include "todo_commands/skills_tools.h"
#include "tools/tool_commands.h"
#include "workstream/process_session.h"

namespace quorvil::app::bindings {

std::span<const commands::CommandBinding> tools_rows() {
  // Two similar names lead to different functions: mcp_pipeline_process takes sessionId and
  // autoExecute and goes to tools, while pipeline_process_session takes params and goes to
  // workstream. mcp_call_tool and mcp_call_tool_json list the same arguments and differ in the
  // function called.
  static constexpr auto kRows = commands::rows(
      commands::bind<"check_runtime", &settings::check_runtime, "state">(),
      commands::bind<"mcp_get_capabilities", &tools::mcp_get_capabilities, "state">(),
      commands::bind<"mcp_list_tools", &tools::mcp_list_tools, "state">(),
      commands::bind<"mcp_get_tool", &tools::mcp_get_tool, "name", "state">(),
      commands::bind<"mcp_call_tool", &tools::mcp_call_tool, "name", "arguments", "state">(),
      commands::bind<"mcp_call_tool_json", &tools::mcp_call_tool_json, "name", "arguments", "state">(),
      commands::bind<"mcp_capture_start", &tools::mcp_capture_start, "sessionName", "state">(),
      commands::bind<"mcp_capture_stop", &tools::mcp_capture_stop, "sessionId", "state">(),
      commands::bind<"mcp_task_extract", &tools::mcp_task_extract, "transcript", "contextFiles", "state">(),
      commands::bind<"mcp_asr_transcribe", &tools::mcp_asr_transcribe, "audioSource", "language", "provider", "state">(),
      commands::bind<"mcp_pipeline_process", &tools::mcp_pipeline_process, "sessionId", "autoExecute", "state">(),
      commands::bind<"mcp_skills_list", &todo_commands::mcp_skills_list, "taskType", "state">(),
      commands::bind<"mcp_skills_execute", &todo_commands::mcp_skills_execute, "skillId", "taskDescription",
                     "targetFiles", "state">(),
      commands::bind<"pipeline_process_session", &workstream::pipeline_process_session, "params", "sessionState", "app">(),
      commands::bind<"transcribe_voice", &batch_transcription::transcribe_voice, "audio", "mimeType", "app">());
  return kRows;
}

}  // namespace quorvil::app::bindings
