// `exit_app` through the dispatcher, in a child process that started the real agent server
// on a free port: the process ends with status 0 and leaves no agent server of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fmt/format.h>
#include <fstream>
#include <iterator>
#include <thread>

#include "agent/opencode_agent_service.h"
#include "agent/sidecar_start.h"
#include "app/run_events.h"
#include "app/sidecar_manager_state.h"
#include "shell/close_requests.h"
#include "shell/headless/headless_shell.h"
#include "settings/api_keys_config.h"
#include "sidecars/process_control.h"
#include "support/command_harness.h"
#include "support/net_helpers.h"
#include "support/run_task.h"
#include "support/scoped_cwd.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kPortVariable = "QUORVIL_EXIT_TEST_PORT";

// Processes whose command line runs `program` with "--port <port>".
std::vector<std::string> processes_on(std::uint16_t port, std::string_view program = "opencode") {
  const std::string wanted = fmt::format("--port{}{}{}", '\0', port, '\0');
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (cmdline.find(program) != std::string::npos && cmdline.find(wanted) != std::string::npos) {
      found.push_back(entry.path().filename().string());
    }
  }
  return found;
}

TEST(ExitAppTest, StopsItsAgentServerAndEndsWithStatusZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::ScopedEnv env;
  // The child runs this body again: it takes the port the parent chose.
  const char* chosen = std::getenv(kPortVariable);
  const std::uint16_t port = chosen ? static_cast<std::uint16_t>(std::stoi(chosen)) : testing::free_tcp_port();
  if (!chosen) env.set(kPortVariable, std::to_string(port));

  EXPECT_EXIT(
      {
        testing::TempDir dir;
        const fs::path root = fs::canonical(dir.path());
        env.set("QUORVIL_DATA_DIR", (root / "data").string())
            .set("QUORVIL_ARTIFACTS_DIR", (root / "artifacts").string())
            .set("XDG_DATA_HOME", (root / "xdg").string());
        settings::override_api_keys_toml_path(root / "api_keys.toml");
        testing::ScopedCwd cwd(root / "work");
        auto config = settings::parse_api_keys_config(fmt::format("[opencode]\nbase_url = \"\"\nport = {}\n", port));
        if (!config) std::_Exit(4);
        auto manager = std::make_shared<sidecars::SidecarManager>();
        auto service = agent::create_opencode_agent_service(config->opencode);
        service.sidecar_manager = manager;
        if (!testing::run(agent::start(service), 120s)) std::_Exit(5);
        testing::CommandHarness harness;
        harness.states().manage(std::make_shared<SidecarManagerState>(SidecarManagerState{manager}));
        auto pending = harness.invoke("exit_app", core::Json::object());
        if (pending.dispatched()) (void)pending.wait(120s);
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(testing::run(sidecars::list_port_listeners(port)).value_or(std::vector<std::uint32_t>{1}),
            std::vector<std::uint32_t>{});
  EXPECT_EQ(processes_on(port), std::vector<std::string>{});
}

// The window's close as the shell reports it: the profile window's ends nothing, the main
// window's stops the sidecars and ends the process.
void close_windows_then_wait(std::uint16_t port) {
  auto manager = std::make_shared<sidecars::SidecarManager>();
  sidecars::SidecarConfig config;
  config.name = "x";
  config.executable = "/usr/bin/python3";
  config.args = {std::string(QUORVIL_TEST_DIR) + "/peers/sidecar_peer.py", "--port", std::to_string(port)};
  config.health_endpoint = "/";
  config.startup_timeout = 60s;
  config.health_interval = 100ms;
  config.port = port;
  testing::run(manager->register_sidecar(config));
  if (!testing::run(manager->start_sidecar("x"), 90s)) std::_Exit(5);
  shell::HeadlessShell shell;
  host::StateRegistry states;
  states.manage(std::make_shared<SidecarManagerState>(SidecarManagerState{manager}));
  host::AppHandle app{&shell, &states};
  shell::set_close_request_handler([app](std::string_view label) { handle_close_requested(app, label); });
  shell::notify_close_requested("profile");
  if (!testing::run(manager->sidecar_pid("x"))) std::_Exit(6);
  shell::notify_close_requested("main");
  // The close's task ends the process; this thread only waits for it.
  std::this_thread::sleep_for(120s);
  std::_Exit(3);
}

TEST(ExitAppTest, ClosingTheMainWindowStopsTheSidecarsAndEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::ScopedEnv env;
  const char* chosen = std::getenv(kPortVariable);
  const std::uint16_t port = chosen ? static_cast<std::uint16_t>(std::stoi(chosen)) : testing::free_tcp_port();
  if (!chosen) env.set(kPortVariable, std::to_string(port));
  EXPECT_EXIT(close_windows_then_wait(port), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(processes_on(port, "sidecar_peer.py"), std::vector<std::string>{});
}

}  // namespace
}  // namespace quorvil::app
