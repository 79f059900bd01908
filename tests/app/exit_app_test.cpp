// The program's end, with real agent servers and real signals. Each case runs the program in a
// child (this test program again, running the disabled ExitAppChild test) that starts its own
// agent server through its sidecar manager on a port of its key file, then ends: through the
// exit command, the main window's close, or SIGINT, SIGTERM or SIGKILL sent to it while it runs
// its event loop. Every way leaves no agent server of the program's running, and another
// program's agent server of the same user, listening on the agent port 4096 for all the cases,
// keeps running and answering through all of them. Each case runs in a loopback-only network
// namespace of its own, where 4096 is the test's: no other program on this machine, another run
// of the tests among them, can hold the port or see the servers.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <thread>

#include "agent/agent_health.h"
#include "agent/opencode_agent_service.h"
#include "agent/sidecar_start.h"
#include "app/run_events.h"
#include "app/sidecar_manager_state.h"
#include "settings/api_keys_config.h"
#include "shell/close_requests.h"
#include "shell/headless/headless_shell.h"
#include "sidecars/process_control.h"
#include "support/agent_server.h"
#include "support/child_output.h"
#include "support/command_harness.h"
#include "support/loopback_namespace.h"
#include "support/net_helpers.h"
#include "support/port_processes.h"
#include "support/run_task.h"
#include "support/scoped_cwd.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kModeVariable = "QUORVIL_EXIT_TEST_MODE";
constexpr const char* kPortVariable = "QUORVIL_EXIT_TEST_PORT";
constexpr const char* kRootVariable = "QUORVIL_EXIT_TEST_ROOT";
constexpr std::chrono::seconds kChildLimit{240};


// ---- The child: the program, ended as the parent asks ----

// The window's close as the shell reports it: the profile window's ends nothing, the main
// window's stops the sidecars and ends the process.
[[noreturn]] void close_windows_then_wait(std::uint16_t port) {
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
  shell::set_close_request_handler([app](std::string_view label) { return handle_close_requested(app, label); });
  shell::notify_close_requested("profile");
  if (!testing::run(manager->sidecar_pid("x"))) std::_Exit(6);
  shell::notify_close_requested("main");
  // The close's task ends the process; this thread only waits for it.
  std::this_thread::sleep_for(kChildLimit);
  std::_Exit(3);
}

// The mode "exit_app" asks the exit command through the dispatcher; "loop" runs the event
// loop of the program with its termination signals until the parent signals it.
TEST(ExitAppChild, DISABLED_EndsAsTheParentAsks) {
  const std::string mode = std::getenv(kModeVariable) ? std::getenv(kModeVariable) : "";
  const char* port_text = std::getenv(kPortVariable);
  const char* root_text = std::getenv(kRootVariable);
  if (port_text == nullptr || root_text == nullptr) std::_Exit(4);
  const auto port = static_cast<std::uint16_t>(std::stoi(port_text));
  const fs::path root = root_text;
  testing::ScopedEnv env;
  env.set("QUORVIL_DATA_DIR", (root / "data").string())
      .set("QUORVIL_ARTIFACTS_DIR", (root / "artifacts").string())
      .set("XDG_DATA_HOME", (root / "xdg").string());
  settings::override_api_keys_toml_path(root / "api_keys.toml");
  testing::ScopedCwd cwd(root / "work");
  if (mode == "close") close_windows_then_wait(port);

  // The shell's termination signals are the program's from its start.
  shell::HeadlessShell shell;
  shell.handle_termination_signals();
  auto config = settings::parse_api_keys_config(fmt::format("[opencode]\nbase_url = \"\"\nport = {}\n", port));
  if (!config) std::_Exit(4);
  auto manager = std::make_shared<sidecars::SidecarManager>();
  auto service = agent::create_opencode_agent_service(config->opencode);
  service.sidecar_manager = manager;
  service.sidecar = testing::with_patient_start(std::move(service.sidecar));
  auto started = testing::run(agent::start(service), testing::kAgentStartLimit + 60s);
  if (!started) {
    testing::report_to_parent("failed " + started.error().message());
    std::_Exit(5);
  }
  const auto pid = testing::run(manager->sidecar_pid("opencode"));
  if (!pid) std::_Exit(6);
  if (mode == "exit_app") {
    testing::CommandHarness harness;
    harness.states().manage(std::make_shared<SidecarManagerState>(SidecarManagerState{manager}));
    auto pending = harness.invoke("exit_app", core::Json::object());
    if (pending.dispatched()) (void)pending.wait(120s);
    std::_Exit(3);
  }
  host::StateRegistry states;
  states.manage(std::make_shared<SidecarManagerState>(SidecarManagerState{manager}));
  testing::report_to_parent(fmt::format("ready {}", *pid));
  run_until_exit(host::AppHandle{&shell, &states});
}

// ---- The parent ----

class ExitAppTest : public ::testing::Test {
 protected:
  struct Suite {
    testing::TempDir dir;
    fs::path root = fs::canonical(dir.path());
    std::unique_ptr<testing::OutsideCatcher> catcher;  // brings lo up
    std::optional<agent::OpencodeAgentService> service;
    std::optional<testing::AgentServer> server;
  };

  // A program's child run of `mode` on `port`, its output read as it comes.
  struct Run {
    core::ChildProcess child;
    testing::ChildOutput out;
    testing::ChildOutput err;
    explicit Run(core::ChildProcess started)
        : child(std::move(started)), out(child.stdout_fd()), err(child.stderr_fd()) {}
    std::string said() { return out.text() + err.text(); }
  };

  static std::unique_ptr<Suite>& shared_suite() {
    static std::unique_ptr<Suite> shared;
    return shared;
  }
  static Suite& suite() {
    if (!shared_suite()) shared_suite() = std::make_unique<Suite>();
    return *shared_suite();
  }
  // The other program's server stopped, and the folders gone.
  static void TearDownTestSuite() { shared_suite().reset(); }

  // The other program's agent server on 4096, started for the first case and again only when
  // a case ended it.
  void SetUp() override {
    if (!testing::in_loopback_namespace()) return;
    Suite& shared = suite();
    if (!shared.catcher) {
      auto catcher = testing::OutsideCatcher::start();
      ASSERT_TRUE(catcher) << catcher.error().message;
      shared.catcher = std::move(*catcher);
    }
    if (shared.server && sidecars::process_alive(static_cast<std::uint32_t>(shared.server->pid()))) return;
    shared.server.reset();
    auto listeners = testing::run(sidecars::list_port_listeners(sidecars::kAgentSidecarPort));
    ASSERT_TRUE(listeners) << listeners.error().message;
    ASSERT_EQ(*listeners, std::vector<std::uint32_t>{}) << "the agent port 4096 is taken in the namespace";
    const fs::path home = shared.root / "another-program";
    testing::ScopedEnv env;
    env.set("QUORVIL_DATA_DIR", (home / "data").string())
        .set("QUORVIL_ARTIFACTS_DIR", (home / "artifacts").string())
        .set("XDG_DATA_HOME", (home / "xdg").string());
    testing::ScopedCwd cwd(home / "work");
    auto config = settings::parse_api_keys_config(
        fmt::format("[opencode]\nbase_url = \"\"\nport = {}\n", sidecars::kAgentSidecarPort));
    ASSERT_TRUE(config) << config.error().message;
    shared.service = agent::create_opencode_agent_service(config->opencode);
    auto launched = testing::AgentServer::launch(shared.service->sidecar, 60s, sidecars::kAgentSidecarPort);
    ASSERT_TRUE(launched) << launched.error().message;
    shared.server.emplace(std::move(*launched));
    ASSERT_EQ(shared.server->base_url(), fmt::format("http://127.0.0.1:{}", sidecars::kAgentSidecarPort));
  }

  std::unique_ptr<Run> start(std::string_view mode, std::uint16_t port) {
    auto options = testing::disabled_test_child(
        "ExitAppChild.DISABLED_EndsAsTheParentAsks",
        {{kModeVariable, std::string(mode)}, {kPortVariable, std::to_string(port)},
         {kRootVariable, (suite().root / "program").string()}});
    options.pipe_stderr = true;
    auto child = core::ChildProcess::spawn(options);
    if (!child) {
      ADD_FAILURE() << child.error().message;
      return nullptr;
    }
    return std::make_unique<Run>(std::move(*child));
  }

  // The run's end, or the run stopped when it did not end in time.
  core::ExitStatus end_of(Run& run) {
    auto status = run.child.wait_for(kChildLimit);
    if (status) return *status;
    ADD_FAILURE() << "the program did not end:\n" << run.said();
    return run.child.terminate(5s);
  }

  // The other program's server still runs, holds 4096 and answers.
  void expect_the_other_server_serves() {
    Suite& shared = suite();
    ASSERT_TRUE(shared.server);
    const auto pid = static_cast<std::uint32_t>(shared.server->pid());
    EXPECT_TRUE(sidecars::process_alive(pid));
    auto listeners = testing::run(sidecars::list_port_listeners(sidecars::kAgentSidecarPort));
    EXPECT_EQ(listeners.value_or(std::vector<std::uint32_t>{}), std::vector<std::uint32_t>{pid});
    EXPECT_TRUE(testing::run(agent::health_check(*shared.service), 30s));
  }

  // Nothing of the program's own server is left: no listener on its port, no process. What the
  // server started goes once its keeper has seen the server end, a moment after it.
  void expect_no_server_on(std::uint16_t port) {
    auto listeners = [port] {
      return testing::run(sidecars::list_port_listeners(port)).value_or(std::vector<std::uint32_t>{1});
    };
    testing::wait_until([&] { return listeners().empty() && testing::processes_on_port(port, "opencode").empty(); });
    EXPECT_EQ(listeners(), std::vector<std::uint32_t>{});
    EXPECT_EQ(testing::processes_on_port(port, "opencode"), std::vector<std::string>{});
  }

  // The pid in the run's "ready <pid>" report, once it made it.
  std::optional<std::uint32_t> ready(Run& run) {
    const bool reported = testing::wait_until(
        [&] { return run.out.holds("@@ ready ") || run.out.holds("@@ failed") || run.child.try_wait(); }, kChildLimit);
    if (!reported) {
      ADD_FAILURE() << "the program did not start its agent server:\n" << run.said();
      return std::nullopt;
    }
    const std::string text = run.out.text();
    const auto at = text.find("@@ ready ");
    if (at == std::string::npos) {
      ADD_FAILURE() << text << run.err.text();
      return std::nullopt;
    }
    return static_cast<std::uint32_t>(std::stoul(text.substr(at + 9)));
  }
};

TEST_F(ExitAppTest, StopsItsAgentServerAndEndsWithStatusZero) {
  IN_NAMESPACE();
  // The key file names a port of its own: the agent port 4096 is the other program's.
  const std::uint16_t port = testing::free_tcp_port();
  auto run = start("exit_app", port);
  ASSERT_TRUE(run);
  const core::ExitStatus status = end_of(*run);
  EXPECT_EQ(status.code, 0) << run->said();
  EXPECT_TRUE(run->out.holds("desktop-lifecycle explicit_exit_command")) << run->said();
  EXPECT_TRUE(run->out.holds("desktop-lifecycle process_exit_called")) << run->said();
  expect_no_server_on(port);
  expect_the_other_server_serves();
}

TEST_F(ExitAppTest, ClosingTheMainWindowStopsTheSidecarsAndEnds) {
  IN_NAMESPACE();
  const std::uint16_t port = testing::free_tcp_port();
  auto run = start("close", port);
  ASSERT_TRUE(run);
  const core::ExitStatus status = end_of(*run);
  EXPECT_EQ(status.code, 0) << run->said();
  EXPECT_EQ(testing::processes_on_port(port, "sidecar_peer.py"), std::vector<std::string>{});
  expect_the_other_server_serves();
}

TEST_F(ExitAppTest, SigintAndSigtermStopItsAgentServerAndEnd) {
  IN_NAMESPACE();
  for (int signo : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signo));
    const std::uint16_t port = testing::free_tcp_port();
    auto run = start("loop", port);
    ASSERT_TRUE(run);
    const auto server = ready(*run);
    ASSERT_TRUE(server);
    EXPECT_TRUE(sidecars::process_alive(*server));
    run->child.signal(signo);
    const core::ExitStatus status = end_of(*run);
    EXPECT_EQ(status.signal, 0) << run->said();
    EXPECT_EQ(status.code, 0) << run->said();
    // The exit's steps ran, as for the exit command: the manager stopped its server.
    EXPECT_TRUE(run->out.holds("desktop-lifecycle event_loop_ended status=0")) << run->said();
    EXPECT_TRUE(run->out.holds("Stopping sidecar: opencode")) << run->said();
    EXPECT_FALSE(sidecars::process_alive(*server));
    expect_no_server_on(port);
    expect_the_other_server_serves();
  }
}

TEST_F(ExitAppTest, ItsAgentServerEndsWhenTheProgramIsKilled) {
  IN_NAMESPACE();
  const std::uint16_t port = testing::free_tcp_port();
  auto run = start("loop", port);
  ASSERT_TRUE(run);
  const auto server = ready(*run);
  ASSERT_TRUE(server);
  run->child.signal(SIGKILL);
  const core::ExitStatus status = end_of(*run);
  EXPECT_EQ(status.signal, SIGKILL) << run->said();
  // Nothing stops it in the program: the server ends with its parent.
  EXPECT_TRUE(testing::wait_until([&] { return !sidecars::process_alive(*server); }, 60s));
  expect_no_server_on(port);
  expect_the_other_server_serves();
  // A server that outlived the program would outlive this test too.
  if (sidecars::process_alive(*server)) ::kill(static_cast<pid_t>(*server), SIGKILL);
}

}  // namespace
}  // namespace quorvil::app
