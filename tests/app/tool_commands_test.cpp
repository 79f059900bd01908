// The tool registry through the command bridge: the registry described, a tool called by its
// exact name with the arguments the bridge lets through, and the arguments object each
// shortcut command hands its tool.
#include <gtest/gtest.h>

#include "app/setup_hook.h"
#include "app/tool_registry_setup.h"
#include "support/command_harness.h"
#include "support/scoped_env.h"

namespace quorvil::app {
namespace {

using core::Json;

// Answers the arguments it was called with.
class EchoTool final : public tools::McpTool {
 public:
  explicit EchoTool(std::string name) : m_definition{std::move(name), "echo", Json::object()} {}
  const tools::McpToolDefinition& definition() const override { return m_definition; }
  // The answer comes back as {"success":true,"content":arguments}, so a test can read exactly what
  // the command handed over.
  core::Task<tools::McpToolResult> call(Json arguments) override { co_return tools::McpToolResult::ok(std::move(arguments)); }

 private:
  tools::McpToolDefinition m_definition;
};

class ToolCommandsTest : public ::testing::Test {
 protected:
  // The registry as the program has it from its first command: built, then the set-up hook's
  // capture tools.
  void start_with(const settings::ApiKeysConfig& keys) {
    // The keys decide whether the speech tool is registered. The capture tools are added
    // afterwards, which is why they stand last in the expected lists.
    use(build_mcp_server(keys));
    register_application_tools(m_harness.app());
  }
  void use(ToolRegistrySetup setup) {
    m_setup = std::move(setup);
    // The commands find the registry through this managed state, so it has to be in place before
    // the first call.
    m_harness.states().manage(m_setup.state);
  }
  // A call can fail on two levels: the bridge may give no answer, or the command may answer with
  // an error. Both fail the test here. A tool that fails is neither: it arrives as an ordinary
  // value with "success" false, so such cases go through this helper too.
  Json answer(const std::string& command, const Json& payload = Json::object()) {
    auto answer = m_harness.call(command, payload);
    EXPECT_TRUE(answer) << answer.error().message;
    if (!answer) return Json();
    EXPECT_TRUE(answer->ok) << command << ": " << answer->error_text();
    return answer->value;
  }
  // Returns the message from whichever level refused the call, so a test need not know whether the
  // bridge or the command did it.
  std::string rejection(const std::string& command, const Json& payload) {
    auto answer = m_harness.call(command, payload);
    if (!answer) return answer.error().message;
    EXPECT_FALSE(answer->ok) << answer->value.dump();
    return answer->error_text();
  }

  // Members are built in this order and destroyed in reverse, so the variable is set before the
  // harness exists and restored only after it is gone. The path does not exist, so no skills of
  // the machine's user come into the tests.
  testing::ScopedEnv m_env{"QUORVIL_SKILLS_DIR", "/nonexistent/skills"};
  ToolRegistrySetup m_setup;
  testing::CommandHarness m_harness;
};

TEST_F(ToolCommandsTest, TheRegistryIsDescribedAndCalledByExactName) {
  auto keys = settings::default_app_config();
  // This key is what brings asr_transcribe into the list below; the test without a usable key
  // expects the same list without it.
  keys.qwen.api_key = "qk";
  start_with(keys);
  const Json names = answer("mcp_list_tools");
  EXPECT_EQ(names, Json::array({"task_extract", "skills_list", "skills_execute", "pipeline_process", "asr_transcribe",
                                "capture_start", "capture_stop"}));

  const Json capabilities = answer("mcp_get_capabilities");
  EXPECT_EQ(capabilities["serverName"], "velterand-mcp");
  EXPECT_EQ(capabilities["version"], "0.3.5");
  ASSERT_EQ(capabilities["tools"].size(), names.size());
  // The capabilities must list the tools in the same order as mcp_list_tools, not merely the same
  // set.
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(capabilities["tools"][i]["name"], names[i]);
  std::vector<std::string> keys_in_order;
  // Comparing two objects might not show the order of their keys, so the order is collected and
  // checked separately. It is not alphabetical.
  for (const auto& [key, value] : capabilities.items()) keys_in_order.push_back(key);
  EXPECT_EQ(keys_in_order, (std::vector<std::string>{"tools", "serverName", "version"}));

  EXPECT_EQ(answer("mcp_get_tool", {{"name", "pipeline_process"}}).dump(),
            R"({"name":"pipeline_process","description":"Run the full processing pipeline on a session )"
            "(ASR \u2192 Task Extraction \u2192 Execution)\",\"inputSchema\":{\"properties\":{\"autoExecute\":"
            R"({"description":"Whether to auto-execute tasks","type":"boolean"},"sessionId":{"description":)"
            R"("Session ID to process","type":"string"}},"required":["sessionId"],"type":"object"}})");
  EXPECT_EQ(answer("mcp_get_tool", {{"name", "asr_transcribe"}})["inputSchema"]["required"], Json::array({"audioSource"}));
  // A lookup that differs only in the case of one letter answers null, not an error, whereas
  // calling a tool by such a name yields a result with "success" false.
  EXPECT_TRUE(answer("mcp_get_tool", {{"name", "Pipeline_process"}}).is_null());

  EXPECT_EQ(answer("mcp_call_tool", {{"name", "Capture_start"}, {"arguments", Json::object()}}),
            (Json{{"success", false}, {"error", "Tool not found: Capture_start"}}));
  EXPECT_EQ(answer("mcp_get_tool", {{"name", "capture_start"}}).dump(),
            R"({"name":"capture_start","description":"Start audio capture for a new meeting session","inputSchema":)"
            R"({"properties":{"sessionName":{"description":"Optional name for the session","type":"string"}},)"
            R"("required":[],"type":"object"}})");
  // Only an object passes as mcp_call_tool's arguments; mcp_call_tool_json lets anything
  // through, and the tool sees no arguments.
  for (const Json& other : {Json::array({"x"}), Json("text"), Json(nullptr)}) {
    // The refusal has to name the offending field; the rest of its wording is left open.
    EXPECT_NE(rejection("mcp_call_tool", {{"name", "capture_stop"}, {"arguments", other}}).find("`arguments`"),
              std::string::npos);
    EXPECT_EQ(answer("mcp_call_tool_json", {{"name", "capture_stop"}, {"arguments", other}}),
              (Json{{"success", false}, {"error", "Invalid input: missing field `sessionId`"}}))
        << other.dump();
  }
}

TEST_F(ToolCommandsTest, WithoutAQwenKeyThereIsNoSpeechTool) {
  auto keys = settings::default_app_config();
  // A key made only of whitespace counts as no key.
  keys.qwen.api_key = " \t";
  start_with(keys);
  EXPECT_EQ(answer("mcp_list_tools"), Json::array({"task_extract", "skills_list", "skills_execute", "pipeline_process",
                                                   "capture_start", "capture_stop"}));
  // The shortcut command itself still exists and accepts its payload; the failure comes from the
  // tool lookup behind it.
  EXPECT_EQ(answer("mcp_asr_transcribe", {{"audioSource", "https://media.example/a.wav"}}),
            (Json{{"success", false}, {"error", "Tool not found: asr_transcribe"}}));
  EXPECT_TRUE(answer("mcp_get_tool", {{"name", "asr_transcribe"}}).is_null());
}

TEST_F(ToolCommandsTest, EachShortcutHandsItsToolTheArgumentsGiven) {
  // A registry of echo tools under the real names replaces the built one, so no capture,
  // transcription or pipeline runs and each answer shows the arguments the shortcut put together.
  tools::ToolRegistry registry{"test-tools", "1"};
  for (const char* name : {"capture_start", "capture_stop", "task_extract", "asr_transcribe", "pipeline_process"}) {
    registry.register_tool(std::make_shared<EchoTool>(name));
  }
  ToolRegistrySetup setup;
  setup.state = std::make_shared<tools::McpServerState>(std::move(registry));
  use(std::move(setup));
  // An optional field given as null is left out of the arguments, just as if it were absent. The
  // exception to leaving things out is autoExecute, which is filled in as false when the payload
  // lacks it.
  const struct {
    const char* command;
    Json payload;
    Json arguments;
  } cases[] = {
      {"mcp_capture_start", Json::object(), Json::object()},
      {"mcp_capture_start", {{"sessionName", nullptr}}, Json::object()},
      {"mcp_capture_start", {{"sessionName", "Sync"}}, {{"sessionName", "Sync"}}},
      {"mcp_capture_stop", {{"sessionId", "m1"}}, {{"sessionId", "m1"}}},
      {"mcp_task_extract", {{"transcript", "t"}}, {{"transcript", "t"}}},
      {"mcp_task_extract", {{"transcript", "t"}, {"contextFiles", {"a.md"}}}, {{"contextFiles", {"a.md"}}, {"transcript", "t"}}},
      {"mcp_asr_transcribe", {{"audioSource", "u"}}, {{"audioSource", "u"}}},
      {"mcp_asr_transcribe", {{"audioSource", "u"}, {"language", "en"}, {"provider", nullptr}},
       {{"audioSource", "u"}, {"language", "en"}}},
      {"mcp_pipeline_process", {{"sessionId", "m1"}}, {{"autoExecute", false}, {"sessionId", "m1"}}},
      {"mcp_pipeline_process", {{"sessionId", "m1"}, {"autoExecute", true}}, {{"autoExecute", true}, {"sessionId", "m1"}}},
  };
  for (const auto& c : cases) {
    // Comparing the dumps also fixes the key order: contextFiles comes before transcript although
    // the payload names transcript first.
    EXPECT_EQ(answer(c.command, c.payload).dump(), (Json{{"success", true}, {"content", c.arguments}}).dump())
        << c.command << " " << c.payload.dump();
  }
  // A missing required field and a value of the wrong type are both refused before a tool is
  // called. Null for an optional field is accepted above, but a number in its place is not.
  const struct {
    const char* command;
    Json payload;
  } refused[] = {
      {"mcp_capture_start", {{"sessionName", 3}}},
      {"mcp_capture_stop", Json::object()},
      {"mcp_task_extract", {{"transcript", "t"}, {"contextFiles", "a.md"}}},
      {"mcp_asr_transcribe", {{"language", "en"}}},
      {"mcp_pipeline_process", {{"sessionId", "m1"}, {"autoExecute", "yes"}}},
      {"mcp_get_tool", Json::object()},
  };
  for (const auto& c : refused) {
    EXPECT_TRUE(rejection(c.command, c.payload).starts_with("invalid args")) << c.command << " " << c.payload.dump();
  }
}

}  // namespace
}  // namespace quorvil::app
