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

}  // namespace quorvil::tools
