/*
 * Checks the setup hook from its small value parsers up to a full run against a UI fixture. The
 * parsers turn raw environment text into a bridge token or a debug port. The fixture runs the hook
 * on the UI's main thread, and the tests look at what it leaves behind: the placed widget,
 * forwarded events, the login item, registered tools and two local servers. The server test
 * depends on the order of its hook runs, because a bridge started by one run still holds its port
 * in the next.
 */
#include "app/setup_hook.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/tool_registry_setup.h"
#include "platform/login_item/fake/fake_login_item.h"
#include "sharing/deep_link_delivery.h"
#include "support/loopback_namespace.h"
#include "support/raw_connection.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/ui_fixture.h"
#include "support/wait.h"

namespace quorvil::app {
namespace {

TEST(SetupHookValues, TheCompanionTokenCountsBytes) {
  // The result has two layers: the outer one is empty when there is no usable text, as with null
  // or bytes that are not UTF-8, and the inner one holds the token or the error about its length.
  EXPECT_FALSE(companion_bridge_token(nullptr));
  EXPECT_FALSE(companion_bridge_token("\xff\xfe"));
  auto short_token = companion_bridge_token(std::string(31, 'a').c_str());
  ASSERT_TRUE(short_token && !*short_token);
  EXPECT_EQ(short_token->error().message, "Kestro bridge token must contain at least 32 characters");
  EXPECT_TRUE(companion_bridge_token(std::string(32, 'a').c_str())->has_value());
  // The length is measured in bytes although the message says characters: 11 characters of 3 bytes
  // make 33, which passes the minimum of 32.
  std::string wide;
  for (int i = 0; i < 11; ++i) wide += "\xe2\x82\xac";  // 11 three-byte characters
  EXPECT_TRUE(companion_bridge_token(wide.c_str())->has_value());
}

TEST(SetupHookValues, TheDebugPortFallsBackTo4899) {
  // Spaces around the number and a single plus sign are accepted. Zero and values above 65535 fall
  // back instead of wrapping, so 70000 gives 4899 and not 4464.
  const std::pair<const char*, std::uint16_t> cases[] = {
      {" 8080 ", 8080}, {"+8080", 8080}, {"0", 4899}, {"-1", 4899}, {"70000", 4899},
      {"", 4899},       {"abc", 4899},   {nullptr, 4899}, {"65535", 65535}, {"++1", 4899},
  };
  for (const auto& [text, port] : cases) EXPECT_EQ(debug_http_port(text), port) << (text ? text : "(absent)");
}

class SetupHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Data goes into the temporary home, and the override variable is removed so that a value from
    // the caller's environment does not reach the test.
    env.set("XDG_DATA_HOME", (home / "data").string()).set("QUORVIL_DATA_DIR", std::nullopt);
    ui.open_widget_and_chat();
    ui.set_work_area(0, 25, 1512, 944);
    ui.start_loop();
  }
  // The shell calls the hook on its main thread.
  core::Status run_hook(SetupValues values) {
    // The lambda takes the values by reference, which holds because on_main hands back the hook's
    // result and so returns only after the hook has run.
    return ui.on_main([&] { return setup_app(ui.app(), values); });
  }
  testing::TempDir home;
  testing::ScopedEnv env;
  testing::UiFixture ui;
};

TEST_F(SetupHookTest, StepsRunInOrderAndTheBridgeForwardsLaterEvents) {
  auto item = std::make_shared<platform::FakeLoginItem>();
  auto events = std::make_shared<EventBridge>();
  // Emitted before the hook connects the bridge to the windows. It does not arrive as the first
  // error there: the one found below is the later event.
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
  // The third value marks the UI self-check. With it set the login item is not even asked, and no
  // marker file is written to the data folder.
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
  // The comparison covers order as well as names, so a tool registered at another point of the
  // setup changes this list.
  EXPECT_EQ(setup.state->registry.tool_names(),
            (std::vector<std::string>{"task_extract", "skills_list", "skills_execute", "pipeline_process",
                                      "asr_transcribe", "capture_start", "capture_stop"}));
  auto first = setup.state->registry.find("capture_stop");
  ASSERT_TRUE(run_hook(SetupValues{nullptr, false, true, nullptr}));
  // Adding the two capture tools a second time would give nine names; seven, together with a
  // different entry for capture_stop, shows that they were replaced.
  EXPECT_EQ(setup.state->registry.tool_names().size(), 7u);
  EXPECT_NE(setup.state->registry.find("capture_stop"), first);
}

// In a network namespace of its own, where 4898 is the test's: the bridge starts only with a
// token of 32 bytes or more and the debug server only in developer mode; a taken port is told
// on standard error and the hook still succeeds.
TEST_F(SetupHookTest, TheCompanionBridgeAndTheDebugServerStartOnlyWhenSwitchedOn) {
  // Outside the namespace the test only starts itself again inside one and returns, so the fixed
  // ports below cannot collide with programs on the host.
  if (!testing::in_loopback_namespace()) return testing::run_current_test_in_loopback_namespace();
  auto catcher = testing::OutsideCatcher::start();  // brings lo up
  ASSERT_TRUE(catcher) << catcher.error().message;
  auto get = [](std::uint16_t port, std::string_view target, const std::string& token) {
    auto connection = testing::RawConnection::open(port);
    // A refused connection gives an empty reply, so the status expectation at the call reports it.
    if (!connection) return testing::HttpReply{};
    connection->send(fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAuthorization: Bearer {}\r\n\r\n", target,
                                 port, token));
    return testing::parse_http_reply(connection->read_response());
  };
  auto hook_output = [&](const std::string& token, bool developer_mode) {
    // The spaces show that the hook passes the variable through the same trimming as the port
    // parser.
    env.set("QUORVIL_DEBUG_HTTP_PORT", " 5000 ");
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(run_hook(SetupValues{nullptr, developer_mode, true, nullptr, token}));
    return ::testing::internal::GetCapturedStderr();
  };

  // A token one byte short gives only the message: the hook succeeds, and neither port takes a
  // connection.
  EXPECT_EQ(hook_output(std::string(31, 't'), false), "Kestro bridge token must contain at least 32 characters\n");
  EXPECT_FALSE(testing::RawConnection::open(4898));
  EXPECT_FALSE(testing::RawConnection::open(5000));

  std::string wide;
  for (int i = 0; i < 11; ++i) wide += "\xe2\x82\xac";
  EXPECT_EQ(hook_output(wide, true),
            "[debug-http] listening on http://127.0.0.1:5000/debug/session/<session_id>/artifacts\n");
  const auto health = get(4898, "/kestro/health", wide);
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.content_type, "application/json");
  EXPECT_EQ(health.body, R"({"status":"ok","version":1})");
  EXPECT_EQ(get(5000, "/debug/sessions", "").status, 200);

  // The bridge from the run before still listens on 4898, so this valid token meets a taken port.
  // Developer mode is off, so no debug server line joins the output.
  const auto taken = hook_output(std::string(32, 't'), false);
  EXPECT_EQ(taken, "Kestro bridge unavailable: cannot listen on 127.0.0.1:4898: Address already in use\n");
  // The token must not show up in what is printed.
  EXPECT_EQ(taken.find(std::string(32, 't')), std::string::npos);
  // The answer comes from the first bridge, which still expects the earlier token and so refuses
  // this one with 401.
  EXPECT_EQ(get(4898, "/kestro/health", std::string(32, 't')).status, 401);
}

}  // namespace
}  // namespace quorvil::app
