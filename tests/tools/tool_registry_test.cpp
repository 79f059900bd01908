// The registry's dispatch by name: an unknown name, the arguments a tool sees, and a tool that
// awaits other work while other calls and a registration go ahead.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/doorbell.h"
#include "core/join_handle.h"
#include "support/run_task.h"
#include "support/wait.h"
#include "tools/tool_registry.h"

namespace quorvil::tools {
namespace {

// Answers the arguments it was given, once `open` is set.
class GatedTool final : public McpTool {
 public:
  explicit GatedTool(std::string name) : m_definition{std::move(name), "", core::Json::object()} {}
  const McpToolDefinition& definition() const override { return m_definition; }
  core::Task<McpToolResult> call(core::Json arguments) override {
    entered = true;
    co_await open.wait();
    co_return McpToolResult::ok(std::move(arguments));
  }

  core::Latch open;
  std::atomic<bool> entered{false};

 private:
  McpToolDefinition m_definition;
};

TEST(ToolRegistryTest, DispatchFindsTheToolByItsExactName) {
  ToolRegistry registry{"r", "1"};
  auto tool = std::make_shared<GatedTool>("echo");
  tool->open.set();
  registry.register_tool(tool);

  const core::Json object = {{"a", 1}};
  EXPECT_EQ(testing::run(dispatch_tool_call(registry, "echo", object)), McpToolResult::ok(object));
  for (const core::Json& other : {core::Json(), core::Json::array({1}), core::Json("text")}) {
    EXPECT_EQ(testing::run(dispatch_tool_call(registry, "echo", other)), McpToolResult::ok(core::Json::object()))
        << other.dump();
  }
  McpToolResult missing = testing::run(dispatch_tool_call(registry, "Echo", object));
  EXPECT_EQ(missing, McpToolResult::failed("Tool not found: Echo"));
  EXPECT_FALSE(missing.content);
}

TEST(ToolRegistryTest, ALongCallHoldsBackNoOtherCallAndKeepsItsToolWhenReplaced) {
  ToolRegistry registry{"r", "1"};
  auto slow = std::make_shared<GatedTool>("slow");
  auto quick = std::make_shared<GatedTool>("quick");
  quick->open.set();
  registry.register_tool(slow);
  registry.register_tool(quick);
  McpServerState state(std::move(registry));

  auto call = core::JoinHandle<McpToolResult>::spawn(call_tool(state, "slow", {{"k", "v"}}));
  ASSERT_TRUE(testing::wait_until([&] { return slow->entered.load(); }));
  EXPECT_EQ(testing::run(call_tool(state, "quick", {{"q", 1}})), McpToolResult::ok({{"q", 1}}));

  // Replacing the running tool neither waits for its call nor ends the tool under it.
  auto replacement = std::make_shared<GatedTool>("slow");
  replacement->open.set();
  testing::run(register_tool(state, replacement));
  std::weak_ptr<GatedTool> replaced = slow;
  slow.reset();
  ASSERT_FALSE(replaced.expired());
  EXPECT_EQ(testing::run(call_tool(state, "slow", {{"n", 2}})), McpToolResult::ok({{"n", 2}}));
  EXPECT_EQ(state.registry.tool_names(), (std::vector<std::string>{"slow", "quick"}));

  replaced.lock()->open.set();
  testing::run(call.wait());
  EXPECT_EQ(call.take_value(), McpToolResult::ok({{"k", "v"}}));
  EXPECT_TRUE(replaced.expired());
}

}  // namespace
}  // namespace quorvil::tools
