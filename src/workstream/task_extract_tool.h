// The registry's tool "task_extract": the task extractor run on a transcript through the
// agent, its tasks answered numbered ("task-1", ...); and the workstream's call of the tool
// by name, which turns every way the call can go wrong into one message.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "agent/opencode_agent_service.h"
#include "core/error.h"
#include "core/json.h"
#include "core/record.h"
#include "core/runtime.h"
#include "tools/tool_registry.h"
#include "workstream/extracted_tasks.h"
#include "workstream/task_extractor.h"

namespace quorvil::workstream {

inline constexpr std::string_view kTaskExtractToolName = "task_extract";
inline constexpr std::string_view kExtractionAgentName = "extraction";

// The tool's arguments. The context files are accepted and not used.
struct TaskExtractInput {
  std::string transcript;
  std::vector<std::string> context_files;

  static constexpr auto fields() {
    return core::record<TaskExtractInput>("TaskExtractInput", core::field("transcript", &TaskExtractInput::transcript),
                                          core::field("contextFiles", &TaskExtractInput::context_files).or_default());
  }
};

// The agent service one extraction is sent with, or why none can be made.
using ExtractionServiceSource = std::function<core::Task<core::Result<agent::OpencodeAgentService>>()>;

// The meeting summary job's service, addressed to the extraction agent. It serves no meeting
// and keeps no agent session: every extraction runs as a task of its own.
core::Task<core::Result<agent::OpencodeAgentService>> extraction_job_service();

// Each prompt sent to a service made for it, as a task of its own without files; a turn the
// agent reports as failed is a failure with the agent's text.
AgentPromptCall extraction_prompt_call(ExtractionServiceSource source);

// Arguments that do not form `TaskExtractInput` fail with "Invalid input: <reader's text>",
// an extractor failure with "Task extraction failed: <its text>". A blank transcript asks for
// no service and no agent.
std::shared_ptr<tools::McpTool> make_task_extract_tool(ExtractionServiceSource source);

// Calls the tool `name` through the registry (one call at a time) and reads its output. The
// message on failure: "Invalid <name> response: <reader's text>", "<name> returned no
// content", the tool's own error text, or "<name> failed".
core::Task<core::Result<TaskExtractOutput>> run_task_extract_tool(tools::McpServerState& state, std::string name,
                                                                  core::Json arguments);

}  // namespace quorvil::workstream
