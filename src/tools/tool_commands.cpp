/*
 * Answers front-end commands from the tool registry as JSON. The describing commands read the
 * registry under a shared lock, while those that run a tool gather its arguments into one JSON
 * object and pass through call_as_json to call_tool. The latter take no lock here. Because these
 * are coroutines, `state` is held by reference and must outlive the returned task, while the other
 * parameters are taken by value and live in the coroutine itself.
 */
#include "tools/tool_commands.h"

namespace quorvil::tools {
namespace {

// The one path for running a tool, so every such command returns the same result shape, whether
// the tool succeeded or failed.
core::Task<core::Json> call_as_json(McpServerState& state, std::string name, core::Json arguments) {
  McpToolResult result = co_await call_tool(state, std::move(name), std::move(arguments));
  co_return tool_result_json(std::move(result));
}

}  // namespace

core::Json tool_definition_json(const McpToolDefinition& definition) {
  core::Json json = core::Json::object();
  json["name"] = definition.name;
  json["description"] = definition.description;
  json["inputSchema"] = definition.input_schema;
  return json;
}

// The result is taken by value so that its content and error can be moved out. A key is left out
// when its optional is empty, rather than sent as null.
core::Json tool_result_json(McpToolResult result) {
  core::Json json = core::Json::object();
  json["success"] = result.success;
  if (result.content) json["content"] = std::move(*result.content);
  if (result.error) json["error"] = std::move(*result.error);
  return json;
}

core::Task<core::Json> mcp_get_capabilities(McpServerState& state) {
  // The guard is a named local so that the read lock lasts until the coroutine ends and covers the
  // names, the lookups and the version alike.
  auto held = co_await state.lock.read();
  core::Json listed = core::Json::array();
  for (const auto& name : state.registry.tool_names()) {
    // A name for which the lookup finds nothing is left out of the list.
    if (auto tool = state.registry.find(name)) listed.push_back(tool_definition_json(tool->definition()));
  }
  core::Json capabilities = core::Json::object();
  capabilities["tools"] = std::move(listed);
  capabilities["serverName"] = state.registry.name();
  capabilities["version"] = state.registry.version();
  co_return capabilities;
}

core::Task<std::vector<std::string>> mcp_list_tools(McpServerState& state) {
  auto held = co_await state.lock.read();
  co_return state.registry.tool_names();
}

core::Task<core::Json> mcp_get_tool(std::string name, McpServerState& state) {
  auto held = co_await state.lock.read();
  auto tool = state.registry.find(name);
  // An unknown name gives a default-built JSON value, which is null, and not an error.
  co_return tool ? tool_definition_json(tool->definition()) : core::Json();
}

core::Task<core::Json> mcp_call_tool(std::string name, std::map<std::string, core::Json> arguments,
                                     McpServerState& state) {
  core::Json object = core::Json::object();
  // The map guarantees unique keys, so no argument overwrites another.
  for (auto& [key, value] : arguments) object[key] = std::move(value);
  co_return co_await call_as_json(state, std::move(name), std::move(object));
}

core::Task<core::Json> mcp_call_tool_json(std::string name, core::Json arguments, McpServerState& state) {
  co_return co_await call_as_json(state, std::move(name), std::move(arguments));
}

core::Task<core::Json> mcp_capture_start(std::optional<std::string> session_name, McpServerState& state) {
  core::Json arguments = core::Json::object();
  if (session_name) arguments["sessionName"] = std::move(*session_name);
  // The tool name is a plain string that is not checked at this point; it must match the
  // registered name exactly, as must the argument keys. This holds for the shortcuts below too.
  co_return co_await call_as_json(state, "capture_start", std::move(arguments));
}

core::Task<core::Json> mcp_capture_stop(std::string session_id, McpServerState& state) {
  core::Json arguments = {{"sessionId", std::move(session_id)}};
  co_return co_await call_as_json(state, "capture_stop", std::move(arguments));
}

core::Task<core::Json> mcp_task_extract(std::string transcript, std::optional<std::vector<std::string>> context_files,
                                        McpServerState& state) {
  core::Json arguments = core::Json::object();
  // An empty list is still sent, as an empty array; only a list that was not given leaves the key
  // out.
  if (context_files) arguments["contextFiles"] = std::move(*context_files);
  arguments["transcript"] = std::move(transcript);
  co_return co_await call_as_json(state, "task_extract", std::move(arguments));
}

core::Task<core::Json> mcp_asr_transcribe(std::string audio_source, std::optional<std::string> language,
                                          std::optional<std::string> provider, McpServerState& state) {
  core::Json arguments = core::Json::object();
  arguments["audioSource"] = std::move(audio_source);
  // Language and provider are independent: either can be sent without the other, and no default is
  // filled in here.
  if (language) arguments["language"] = std::move(*language);
  if (provider) arguments["provider"] = std::move(*provider);
  co_return co_await call_as_json(state, "asr_transcribe", std::move(arguments));
}

core::Task<core::Json> mcp_pipeline_process(std::string session_id, std::optional<bool> auto_execute,
                                            McpServerState& state) {
  core::Json arguments = core::Json::object();
  // Not given and false look the same to the tool.
  arguments["autoExecute"] = auto_execute.value_or(false);
  arguments["sessionId"] = std::move(session_id);
  co_return co_await call_as_json(state, "pipeline_process", std::move(arguments));
}

}  // namespace quorvil::tools
