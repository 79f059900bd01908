// The in-process tool registry: named tools with their definitions, offered later by the
// tool server and the companion bridge. Registering a name twice replaces the first tool.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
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

// What a tool call answers: its content on success, else its error text (none when it gave
// none).
struct McpToolResult {
  bool success = false;
  std::optional<core::Json> content;
  std::optional<std::string> error;
};

// Runs the tool `name` with the entries of `arguments` (anything but an object counts as an
// empty one). An unknown name fails with "Tool not found: <name>"; a tool that answers null
// succeeds without content.
McpToolResult dispatch_tool_call(const ToolRegistry& registry, std::string_view name, const core::Json& arguments);

// The content of a successful call; "<name> returned no content", the tool's error text, or
// "<name> failed" when it gave none.
core::Result<core::Json> tool_call_content(std::string_view name, McpToolResult result);

// The managed state of the registry built at start.
struct McpServerState {
  explicit McpServerState(ToolRegistry registry) : registry(std::move(registry)) {}
  std::mutex mutex;
  ToolRegistry registry;
};

}  // namespace quorvil::tools
