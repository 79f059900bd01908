// The in-process tool registry: named tools with their definitions, which the front end
// reaches through its mcp_ commands (tools/tool_commands.h) and the workstream calls by name.
// Registering a name twice replaces the first tool.
// A tool's call is a task, so a tool may await other work (the agent, a transcription)
// before it answers.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async_lock.h"
#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"

namespace quorvil::tools {

struct McpToolDefinition {
  std::string name;
  std::string description;
  core::Json input_schema;
};

// The outcome of one call: the tool's output on success, its error text on failure.
struct McpToolResult {
  bool success = false;
  std::optional<core::Json> content;
  std::optional<std::string> error;

  static McpToolResult ok(core::Json content);
  static McpToolResult failed(std::string error);
  friend bool operator==(const McpToolResult&, const McpToolResult&) = default;
};

class McpTool {
 public:
  virtual ~McpTool() = default;
  virtual const McpToolDefinition& definition() const = 0;
  // `arguments` is always an object. Every failure is carried inside the result.
  virtual core::Task<McpToolResult> call(core::Json arguments) = 0;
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

// Runs the tool registered under exactly `name` with the members of `arguments` (any value
// other than an object counts as an empty object); "Tool not found: <name>" when there is none.
core::Task<McpToolResult> dispatch_tool_call(const ToolRegistry& registry, std::string name, core::Json arguments);

// The managed state of the registry built at start. `lock` guards `registry` once the state
// is shared: read for a lookup, written for a registration.
struct McpServerState {
  explicit McpServerState(ToolRegistry registry) : registry(std::move(registry)) {}
  core::AsyncRwLock lock;
  ToolRegistry registry;
};

// Registers (or replaces) a tool of a registry already in use. A call already running keeps
// the tool it found until it answers.
core::Task<void> register_tool(McpServerState& state, std::shared_ptr<McpTool> tool);

// Dispatches the call like `dispatch_tool_call`, holding the registry's lock only while it
// looks the tool up: calls run side by side, and a long one holds back no other caller.
core::Task<McpToolResult> call_tool(McpServerState& state, std::string name, core::Json arguments);

// What a caller of the tool `name` reads of its result: the content of a success, else one
// message: "<name> returned no content", the tool's own error text, or "<name> failed".
core::Result<core::Json> tool_call_content(std::string_view name, McpToolResult result);

}  // namespace quorvil::tools
