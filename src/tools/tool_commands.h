// The front end's commands over the tool registry: the registry described (its tools, one
// tool, every descriptor with the registry's name and version), any tool called by name, and
// the shortcuts that call one tool with their own named arguments. Each answers what the
// registry answers; a tool's failure is a result, never a rejection.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/runtime.h"
#include "tools/tool_registry.h"

namespace quorvil::tools {

// {"name","description","inputSchema"}.
core::Json tool_definition_json(const McpToolDefinition& definition);
// "success", then "content" and "error" when present.
core::Json tool_result_json(McpToolResult result);

// {"tools":[descriptor...],"serverName","version"}, the tools in registration order.
core::Task<core::Json> mcp_get_capabilities(McpServerState& state);
// The registered names, in registration order.
core::Task<std::vector<std::string>> mcp_list_tools(McpServerState& state);
// The tool's descriptor, or null.
core::Task<core::Json> mcp_get_tool(std::string name, McpServerState& state);
// `arguments` must be an object (the command surface refuses anything else).
core::Task<core::Json> mcp_call_tool(std::string name, std::map<std::string, core::Json> arguments,
                                     McpServerState& state);
// `arguments` may be any value; the tool sees an empty object for one that is not an object.
core::Task<core::Json> mcp_call_tool_json(std::string name, core::Json arguments, McpServerState& state);

// The shortcuts: an optional argument not given is left out of the tool's arguments, except
// `autoExecute`, which is always sent (false when not given).
core::Task<core::Json> mcp_capture_start(std::optional<std::string> session_name, McpServerState& state);
core::Task<core::Json> mcp_capture_stop(std::string session_id, McpServerState& state);
core::Task<core::Json> mcp_task_extract(std::string transcript, std::optional<std::vector<std::string>> context_files,
                                        McpServerState& state);
core::Task<core::Json> mcp_asr_transcribe(std::string audio_source, std::optional<std::string> language,
                                          std::optional<std::string> provider, McpServerState& state);
core::Task<core::Json> mcp_pipeline_process(std::string session_id, std::optional<bool> auto_execute,
                                            McpServerState& state);

}  // namespace quorvil::tools
