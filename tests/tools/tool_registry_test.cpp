// The registry's dispatch by name: an unknown name, the arguments a tool sees, and a tool that
// awaits other work while the registry's lock stays held until it answers.
#include <gtest/gtest.h>

#include <atomic>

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

TEST(ToolRegistryTest, TheLockIsHeldUntilTheAwaitingToolAnswers) {
  ToolRegistry registry{"r", "1"};
  auto tool = std::make_shared<GatedTool>("slow");
  registry.register_tool(tool);
  McpServerState state(std::move(registry));

  auto call = core::JoinHandle<McpToolResult>::spawn(call_tool(state, "slow", {{"k", "v"}}));
  ASSERT_TRUE(testing::wait_until([&] { return tool->entered.load(); }));
  EXPECT_FALSE(state.mutex.try_lock()) << "a second caller waits";
  tool->open.set();
  testing::run(call.wait());
  EXPECT_EQ(call.take_value(), McpToolResult::ok({{"k", "v"}}));
  EXPECT_TRUE(state.mutex.try_lock());
}

}  // namespace
}  // namespace quorvil::tools
