// The in-process tool registry: named tools with their definitions, offered later by the
// tool server and the companion bridge. Registering a name twice replaces the first tool.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace quorvil::tools {

struct McpToolDefinition {
  std::string name;
  std::string description;
  core::Json input_schema;
};

class McpTool {
 public:
  virtual ~McpTool() = default;
  virtual const McpToolDefinition& definition() const = 0;
  virtual core::Result<core::Json> call(const core::Json& arguments) = 0;
};

class ToolRegistry {
 public:
  ToolRegistry(std::string name, std::string version) : m_name(std::move(name)), m_version(std::move(version)) {}

  const std::string& name() const { return m_name; }
  const std::string& version() const { return m_version; }

  void register_tool(std::shared_ptr<McpTool> tool);
  std::shared_ptr<McpTool> find(std::string_view name) const;
  // In the order they were first registered.
  std::vector<std::string> tool_names() const;

 private:
  std::string m_name;
  std::string m_version;
  std::vector<std::string> m_order;
  std::map<std::string, std::shared_ptr<McpTool>, std::less<>> m_tools;
};

// The managed state of the registry built at start.
struct McpServerState {
  explicit McpServerState(ToolRegistry registry) : registry(std::move(registry)) {}
  std::mutex mutex;
  ToolRegistry registry;
};

}  // namespace quorvil::tools
