// The registry's tool "pipeline_process": a stored meeting's summary and to-dos written anew
// from its transcript, as the stored-meeting pipeline command runs it but without the agent
// event log, and how far the run got.
#pragma once

#include <memory>
#include <string_view>

#include "tools/tool_registry.h"

namespace quorvil::workstream {

inline constexpr std::string_view kPipelineProcessToolName = "pipeline_process";

// {"sessionId","autoExecute"} (the flag is accepted and changes nothing; a null is refused) to
// {"sessionId","stage","success","tasksExecuted","tasksFound"}. "Invalid input: {}" when the
// arguments do not read; a failed run answers its own message unchanged; a run whose own
// verdict is unsuccessful is still a successful call.
std::shared_ptr<tools::McpTool> make_pipeline_process_tool();

}  // namespace quorvil::workstream
