#include "tools/tool_registry.h"

#include <algorithm>

namespace quorvil::tools {

void ToolRegistry::register_tool(std::shared_ptr<McpTool> tool) {
  auto name = tool->definition().name;
  if (!m_tools.contains(name)) m_order.push_back(name);
  m_tools[name] = std::move(tool);
}

std::shared_ptr<McpTool> ToolRegistry::find(std::string_view name) const {
  auto it = m_tools.find(name);
  return it == m_tools.end() ? nullptr : it->second;
}

std::vector<std::string> ToolRegistry::tool_names() const { return m_order; }

McpToolResult dispatch_tool_call(const ToolRegistry& registry, std::string_view name, const core::Json& arguments) {
  auto tool = registry.find(name);
  if (!tool) return {false, std::nullopt, "Tool not found: " + std::string(name)};
  auto answer = tool->call(arguments.is_object() ? arguments : core::Json::object());
  if (!answer) {
    if (answer.error().message.empty()) return {false, std::nullopt, std::nullopt};
    return {false, std::nullopt, std::move(answer.error().message)};
  }
  if (answer->is_null()) return {true, std::nullopt, std::nullopt};
  return {true, std::move(*answer), std::nullopt};
}

core::Result<core::Json> tool_call_content(std::string_view name, McpToolResult result) {
  if (result.success && result.content) return std::move(*result.content);
  if (result.success) return core::fail(std::string(name) + " returned no content");
  if (result.error) return core::fail(std::move(*result.error));
  return core::fail(std::string(name) + " failed");
}

}  // namespace quorvil::tools
