#include "app/setup_hook.h"

#include <gtest/gtest.h>

#include "app/tool_registry_setup.h"
#include "platform/login_item/fake/fake_login_item.h"
#include "sharing/deep_link_delivery.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/ui_fixture.h"
#include "support/wait.h"

namespace quorvil::app {
namespace {

TEST(SetupHookValues, TheCompanionTokenCountsBytes) {
  EXPECT_FALSE(companion_bridge_token(nullptr));
  EXPECT_FALSE(companion_bridge_token("\xff\xfe"));
  auto short_token = companion_bridge_token(std::string(31, 'a').c_str());
  ASSERT_TRUE(short_token && !*short_token);
  EXPECT_EQ(short_token->error().message, "Kestro bridge token must contain at least 32 characters");
  EXPECT_TRUE(companion_bridge_token(std::string(32, 'a').c_str())->has_value());
  std::string wide;
  for (int i = 0; i < 11; ++i) wide += "\xe2\x82\xac";  // 11 three-byte characters
  EXPECT_TRUE(companion_bridge_token(wide.c_str())->has_value());
}

TEST(SetupHookValues, TheDebugPortFallsBackTo4899) {
  const std::pair<const char*, std::uint16_t> cases[] = {
      {" 8080 ", 8080}, {"+8080", 8080}, {"0", 4899}, {"-1", 4899}, {"70000", 4899},
      {"", 4899},       {"abc", 4899},   {nullptr, 4899}, {"65535", 65535}, {"++1", 4899},
  };
  for (const auto& [text, port] : cases) EXPECT_EQ(debug_http_port(text), port) << (text ? text : "(absent)");
}

class SetupHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("XDG_DATA_HOME", (home / "data").string()).set("QUORVIL_DATA_DIR", std::nullopt);
    ui.open_widget_and_chat();
    ui.set_work_area(0, 25, 1512, 944);
    ui.start_loop();
  }
  // The shell calls the hook on its main thread.
  core::Status run_hook(SetupValues values) {
    return ui.on_main([&] { return setup_app(ui.app(), values); });
  }
  testing::TempDir home;
  testing::ScopedEnv env;
  testing::UiFixture ui;
};

TEST_F(SetupHookTest, StepsRunInOrderAndTheBridgeForwardsLaterEvents) {
  auto item = std::make_shared<platform::FakeLoginItem>();
  auto events = std::make_shared<EventBridge>();
  events->emit(bridge::BackendError{"early", "before the hook"});
  ASSERT_TRUE(run_hook(SetupValues{events, false, false, item}));
  EXPECT_EQ(item->report, platform::kLoginItemEnabled);
  EXPECT_TRUE(ui.shell().window("main")->visible);
  EXPECT_EQ(ui.ui().record.widget_position, (shell::PixelPoint{1248, 873}));
  EXPECT_TRUE(testing::wait_until([&] { return ui.event_count("state-changed") == 1; }));
  events->emit(bridge::BackendError{"late", "after the hook"});
  EXPECT_TRUE(testing::wait_until([&] { return ui.event_count("error") == 1; }));
  EXPECT_EQ(ui.events("error")[0]["code"], "late");
  events->close();
}

TEST_F(SetupHookTest, TheUiSelfCheckLeavesTheLoginItemAlone) {
  auto item = std::make_shared<platform::FakeLoginItem>();
  ASSERT_TRUE(run_hook(SetupValues{nullptr, false, true, item}));
  EXPECT_EQ(item->asked, 0);
  EXPECT_FALSE(std::filesystem::exists(home / "data/Quorvil/launch-at-login-initialized"));
}

// Six tools once the hook has returned, seven with a Qwen key; an earlier tool of the same
// name is replaced in its place.
TEST_F(SetupHookTest, TheCaptureToolsAreInTheRegistryWhenTheHookReturns) {
  env.set("QUORVIL_SKILLS_DIR", (home / "skills").string());
  auto keys = settings::default_app_config();
  keys.qwen.api_key = "qk";
  auto setup = build_mcp_server(keys);
  ui.states().manage(setup.state);
  ASSERT_TRUE(run_hook(SetupValues{nullptr, false, true, nullptr}));
  EXPECT_EQ(setup.state->registry.tool_names(),
            (std::vector<std::string>{"task_extract", "skills_list", "skills_execute", "pipeline_process",
                                      "asr_transcribe", "capture_start", "capture_stop"}));
  auto first = setup.state->registry.find("capture_stop");
  ASSERT_TRUE(run_hook(SetupValues{nullptr, false, true, nullptr}));
  EXPECT_EQ(setup.state->registry.tool_names().size(), 7u);
  EXPECT_NE(setup.state->registry.find("capture_stop"), first);
}

}  // namespace
}  // namespace quorvil::app
