// The whole relaunch, in a child process that runs a sidecar: the sidecar stops, the process
// ends with status 0, and once it has gone the script starts the program again (here a small
// stand-in that notes its own process id).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/relaunch.h"
#include "app/sidecar_manager_state.h"
#include "capture/audio_pipeline_state.h"
#include "sessions/session_manager.h"
#include "shell/headless/headless_shell.h"
#include "support/net_helpers.h"
#include "support/port_processes.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kRelaunchPortVariable = "QUORVIL_RELAUNCH_TEST_PORT";
constexpr const char* kRelaunchFolderVariable = "QUORVIL_RELAUNCH_TEST_FOLDER";


// The child: a running sidecar, then the relaunch; it never comes back when the relaunch goes on.
void relaunch_with_a_sidecar(std::uint16_t port, const fs::path& folder) {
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
  states.manage(std::make_shared<sessions::SessionManagerState>(sessions::SessionManagerState{
      std::make_shared<sessions::SessionManager>(storage::StorageRoot::active_account(folder / "sessions"))}));
  states.manage(std::make_shared<capture::AudioPipelineState>());
  const fs::path program = folder / "started-again.sh";
  auto relaunched = testing::run(
      relaunch_application(host::AppHandle{&shell, &states}, [program]() -> core::Result<fs::path> { return program; }),
      120s);
  std::_Exit(relaunched ? 3 : 6);
}

TEST(RelaunchEndToEndTest, TheSidecarStopsTheProcessEndsAndTheProgramStartsAgain) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::ScopedEnv env;
  // The child runs this body again: it takes the port and the folder the parent chose.
  const char* chosen_port = std::getenv(kRelaunchPortVariable);
  const std::uint16_t port = chosen_port ? static_cast<std::uint16_t>(std::stoi(chosen_port)) : testing::free_tcp_port();
  std::optional<testing::TempDir> made;
  fs::path folder;
  if (const char* chosen = std::getenv(kRelaunchFolderVariable)) {
    folder = chosen;
  } else {
    made.emplace();
    folder = made->path();
    env.set(kRelaunchPortVariable, std::to_string(port)).set(kRelaunchFolderVariable, folder.string());
    std::ofstream(folder / "started-again.sh") << "#!/bin/sh\necho $$ > \"" << (folder / "started").string() << "\"\n";
    ::chmod((folder / "started-again.sh").c_str(), 0755);
  }

  EXPECT_EXIT(relaunch_with_a_sidecar(port, folder), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(testing::processes_on_port(port, "sidecar_peer.py"), std::vector<std::string>{});
  // The script waited for the child to go, then started the program.
  ASSERT_TRUE(testing::wait_until([&] { return fs::exists(folder / "started") && fs::file_size(folder / "started") > 0; },
                                  30s));
  std::ifstream in(folder / "started");
  long started = 0;
  in >> started;
  EXPECT_GT(started, 0);
  EXPECT_NE(started, static_cast<long>(::getpid()));
}

}  // namespace
}  // namespace quorvil::app
