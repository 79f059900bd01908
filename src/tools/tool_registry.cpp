/*
 * Finds a tool by name and turns its call into a task, on a plain registry or on one shared behind
 * a lock. Both ways end in one coroutine that takes the tool found, null or not, and answers with
 * a result, which a last step reduces to content or one error text.
 */
#include "tools/tool_registry.h"

namespace quorvil::tools {

McpToolResult McpToolResult::ok(core::Json content) {
  McpToolResult result;
  result.success = true;
  result.content = std::move(content);
  return result;
}

McpToolResult McpToolResult::failed(std::string error) {
  McpToolResult result;
  result.error = std::move(error);
  return result;
}

void ToolRegistry::register_tool(std::shared_ptr<McpTool> tool) {
  auto name = tool->definition().name;
  // The name is looked for before the next line creates it, so registering a, b and a again leaves
  // the order a, b.
  if (!m_tools.contains(name)) m_order.push_back(name);
  m_tools[name] = std::move(tool);
}

std::shared_ptr<McpTool> ToolRegistry::find(std::string_view name) const {
  auto it = m_tools.find(name);
  return it == m_tools.end() ? nullptr : it->second;
}

std::vector<std::string> ToolRegistry::tool_names() const { return m_order; }

namespace {

// `tool` is held for the whole call, so a tool replaced meanwhile lives until its call ends.
core::Task<McpToolResult> run_found_tool(std::shared_ptr<McpTool> tool, std::string name, core::Json arguments) {
  if (!tool) co_return McpToolResult::failed("Tool not found: " + name);
  if (!arguments.is_object()) arguments = core::Json::object();
  McpToolResult result = co_await tool->call(std::move(arguments));
  co_return result;
}

}  // namespace

core::Task<McpToolResult> dispatch_tool_call(const ToolRegistry& registry, std::string name, core::Json arguments) {
  // This is a plain function, not a coroutine: the lookup is done before it returns, and the task
  // holds the tool, not a reference to the registry.
  std::shared_ptr<McpTool> tool = registry.find(name);
  return run_found_tool(std::move(tool), std::move(name), std::move(arguments));
}

core::Task<void> register_tool(McpServerState& state, std::shared_ptr<McpTool> tool) {
  auto held = co_await state.lock.write();
  state.registry.register_tool(std::move(tool));
}

core::Task<McpToolResult> call_tool(McpServerState& state, std::string name, core::Json arguments) {
  std::shared_ptr<McpTool> tool;
  {
    // The guard ends with this block. Held during the call, it would make a tool that awaits
    // register_tool on the same state wait for itself.
    auto held = co_await state.lock.read();
    tool = state.registry.find(name);
  }
  McpToolResult result = co_await run_found_tool(std::move(tool), std::move(name), std::move(arguments));
  co_return result;
}

core::Result<core::Json> tool_call_content(std::string_view name, McpToolResult result) {
  if (!result.success) return core::fail(result.error ? std::move(*result.error) : std::string(name) + " failed");
  if (!result.content) return core::fail(std::string(name) + " returned no content");
  return std::move(*result.content);
}

}  // namespace quorvil::tools
