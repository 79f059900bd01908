// The developer window under a private X server: in developer mode the settings offer it, and
// its Tools panel lists the program's six tools with their inputs and shows a call's result as
// the tool answered it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/setup_hook.h"
#include "app/shell_assembly.h"
#include "app/tool_registry_setup.h"
#include "desktop/incognito.h"
#include "desktop/utility_windows.h"
#include "settings/api_keys_config.h"
#include "support/gtk_host.h"
#include "support/layout_problems.h"
#include "support/wait.h"
#include "support/web_view_picture.h"

namespace quorvil::shell {
namespace {

using core::Json;
using testing::GtkHost;

// Prepares the states that the settings and developer windows need in the GTK host, which is
// obtained from GtkHost::get() rather than owned here. Because the host outlasts a single test,
// states are added only where they are absent, and TearDown closes the windows and withdraws the
// key configuration.
class DeveloperToolsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a host the test is skipped. TearDown still runs after a skip, so it checks the
    // pointer as well.
    host = GtkHost::get();
    if (!host) GTEST_SKIP();
    auto keys = settings::default_app_config();
    keys.dev_mode = true;
    keys.qwen.api_key = "";
    settings::install_self_check_api_keys(keys);
    (void)host->states().try_manage(std::make_shared<desktop::IncognitoState>());
    // The windows the program opens itself (the developer window from the settings).
    auto windows = host->context().config.windows;
    // Works on a copy of the configured windows, and must come before the definitions are stored,
    // since those take the adjusted list.
    app::adjust_window_definitions(windows, app::WebViewProfile::AsDeclared);
    (void)host->states().try_manage(std::make_shared<desktop::WindowDefinitions>(desktop::WindowDefinitions{windows}));
    // A tool server that is already registered is kept. The state has to be in place before the
    // application's tools are registered below.
    if (!host->states().try_state<tools::McpServerState>()) host->states().manage(app::build_mcp_server(keys).state);
    app::register_application_tools(host::AppHandle{&host->shell(), &host->states()});
  }
  void TearDown() override {
    if (!host) return;
    // The results are ignored because a test that stopped early may not have opened both windows.
    for (const char* label : {"devtools", "settings"}) (void)host->shell().close_window(label);
    settings::install_self_check_api_keys(std::nullopt);
  }
  ::testing::AssertionResult shows(const std::string& script, const Json& expected) {
    return host->shows("devtools", script, expected);
  }

  GtkHost* host = nullptr;
};

TEST_F(DeveloperToolsWindowTest, SettingsOpenTheToolsPanelWhichCallsATool) {
  auto shown = host->open_shown("settings", {420, 40});
  ASSERT_TRUE(shown) << shown.error().message;
  ASSERT_TRUE(host->shows("settings", "return document.querySelector('[data-testid=\"settings-developer\"] h2')?.textContent ?? null;",
                          "Developer"));
  // The page's own button opens the second window, not the test, so the test has to wait for that
  // page to finish loading before it can click a tab there.
  ASSERT_TRUE(host->click("settings", "[data-testid=\"settings-open-devtools\"]"));
  ASSERT_TRUE(testing::wait_until([&] { return host->page_finished("devtools"); }));
  ASSERT_TRUE(host->click("devtools", "[data-testid=\"devtools-tab-tools\"]"));

  // The comparison is exact: a tool that is added, removed or reordered in the list changes the
  // expected array.
  EXPECT_TRUE(shows("return [...document.querySelectorAll('.tools-list [role=option]')].map(b => b.textContent);",
                    Json::array({"task_extract", "skills_list", "skills_execute", "pipeline_process", "capture_start",
                                 "capture_stop"})));
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"tools-server\"]').textContent;", "velterand-mcp 0.3.5"));
  ASSERT_TRUE(host->click("devtools", "[data-testid=\"tool-capture_stop\"]"));
  // textContent joins neighbouring elements without a separator, which is why "required" runs
  // straight into "Session ID to stop".
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"tool-inputs\"]').textContent;",
                    "sessionId string requiredSession ID to stop"));
  // The call is made with the required sessionId left blank, so the tool answers with an error and
  // no capture is touched.
  ASSERT_TRUE(host->click("devtools", "[data-testid=\"tool-call\"]"));
  // Gives null while there is no result element. Parsing the text compares the answer as JSON,
  // independent of its indentation, and the class name shows that the panel marks it as failed.
  EXPECT_TRUE(shows("const r = document.querySelector('[data-testid=\"tool-result\"]'); return r && [r.className, JSON.parse(r.textContent)];",
                    Json::array({"tool-result failed", {{"success", false}, {"error", "Invalid input: missing field `sessionId`"}}})));
  // An empty array means that the script found no layout problem inside the panel.
  EXPECT_TRUE(shows(testing::layout_problems(".tools-panel"), Json::array()));
  EXPECT_TRUE(testing::pictured(*host, "devtools", "devtools-tools-capture-stop",
                                {"[data-testid=\"tool-detail\"]", "[data-testid=\"tool-result\"]"}));
  // The section may lie below the visible part of the settings page, so it is scrolled to the
  // middle before the picture is taken.
  EXPECT_TRUE(testing::pictured_scrolled(
      *host, "settings", "settings-developer-tools",
      "document.querySelector('[data-testid=\"settings-developer\"]').scrollIntoView({block: 'center'}); return 1;",
      {"[data-testid=\"settings-developer\"]"}));
}

}  // namespace
}  // namespace quorvil::shell
