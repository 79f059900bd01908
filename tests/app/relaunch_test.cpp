// The relaunch after a change of capture permissions: the script that outlives the program,
// what it starts, and the refusals that leave everything running.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <fmt/format.h>

#include "app/bridge_token.h"
#include "app/relaunch.h"
#include "core/environment.h"
#include "host/transition_lock.h"
#include "storage/account_switch_lock.h"
#include "support/recording_app.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::app {
namespace {

using namespace std::chrono_literals;

// Runs the script as the relaunch does, with `sleep_step` in place of its 0.1 s sleep.
int run_relaunch_script(std::string_view sleep_step, long pid, const std::string& program) {
  std::string script(kRelaunchScript);
  const std::string sleep = "/bin/sleep 0.1";
  script.replace(script.find(sleep), sleep.size(), sleep_step);
  const pid_t child = ::fork();
  if (child == 0) {
    const std::string pid_text = std::to_string(pid);
    ::execl("/bin/sh", "/bin/sh", "-c", script.c_str(), "quorvil-permission-relaunch", pid_text.c_str(), program.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A process id that no longer runs: a child that ended and was reaped.
long ended_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(RelaunchScriptTest, WaitsForTheProgramAtMost1200PollsThenStartsIt) {
  EXPECT_EQ(kRelaunchScript,
            "\ncount=0\nwhile /bin/kill -0 \"$1\" 2>/dev/null; do\n  count=$((count + 1))\n  [ \"$count\" -lt 1200 ] || "
            "exit 1\n  /bin/sleep 0.1\ndone\nexec \"$2\"\n");
  testing::TempDir dir;
  const auto marker = dir.path() / "started";
  const auto program = dir.path() / "program";
  std::ofstream(program) << "#!/bin/sh\necho \"$0\" > '" << marker.string() << "'\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);

  // Beside a live process (this one) it gives up after its polls and starts nothing; the
  // sleep is left out so the 1200 polls take no two minutes here.
  EXPECT_EQ(run_relaunch_script(":", ::getpid(), program.string()), 1);
  EXPECT_FALSE(std::filesystem::exists(marker));
  // Once the process is gone, the program is started.
  EXPECT_EQ(run_relaunch_script(":", ended_pid(), program.string()), 0);
  EXPECT_TRUE(std::filesystem::exists(marker));

  // Started detached, as the relaunch does it.
  std::filesystem::remove(marker);
  ASSERT_TRUE(spawn_relaunch_script(ended_pid(), program));
  EXPECT_TRUE(testing::wait_until([&] { return std::filesystem::exists(marker); }));
}

// The companion bridge's token, taken out of the environment at the start, goes along to the
// program started again, though no longer in this process's environment.
TEST(RelaunchScriptTest, TheBridgeTokenTakenAtTheStartGoesToTheProgramStartedAgain) {
  const std::string token = "companion-secret-0123456789abcdef";
  testing::ScopedEnv env;
  env.set(kBridgeTokenVariable, token);
  ASSERT_EQ(take_bridge_token_from_environment(), token);
  EXPECT_EQ(core::environment_variable(kBridgeTokenVariable), std::nullopt);
  testing::TempDir dir;
  const auto seen = dir.path() / "environment";
  const auto program = dir.path() / "program";
  std::ofstream(program) << "#!/bin/sh\n/usr/bin/env > '" << seen.string() << ".part' && mv '" << seen.string()
                         << ".part' '" << seen.string() << "'\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  ASSERT_TRUE(spawn_relaunch_script(ended_pid(), program));
  ASSERT_TRUE(testing::wait_until([&] { return std::filesystem::exists(seen); }));
  EXPECT_NE(testing::read_file(seen).find(fmt::format("{}={}\n", kBridgeTokenVariable, token)), std::string::npos);
  // Nothing is kept once the environment has no token.
  EXPECT_EQ(take_bridge_token_from_environment(), std::nullopt);
  EXPECT_EQ(kept_bridge_token(), std::nullopt);
}

TEST(RelaunchScriptTest, TheRunningProgramIsTheExecutableUnlessItWasReplaced) {
  auto running = resolve_running_app_bundle();
  ASSERT_TRUE(running) << running.error().message;
  EXPECT_TRUE(std::filesystem::is_regular_file(*running));
  EXPECT_EQ(running_app_from_link("/opt/quorvil/quorvil").value(), "/opt/quorvil/quorvil");
  EXPECT_EQ(running_app_from_link("/opt/quorvil/quorvil (deleted)").error().message, kRunningAppReplaced);
  EXPECT_EQ(running_app_from_link("").error().message, kRunningAppUnknown);
}

class RelaunchRefusalTest : public recording::RecordingTest {};

TEST_F(RelaunchRefusalTest, ABusyProgramOrAnUnknownExecutableIsRefusedAndKeepsRunning) {
  bool resolved = false;
  auto resolver = [&]() -> core::Result<std::filesystem::path> {
    resolved = true;
    return core::fail("Open the installed Quorvil app before restarting");
  };
  {
    auto reader = core::Runtime::global().block_on(storage::acquire_account_switch_read_guard(), 5s);
    ASSERT_TRUE(reader);
    auto refused = core::Runtime::global().block_on(relaunch_application(harness.app(), resolver), 20s);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->error().message, "busy:chat");
  }
  {
    auto transition = host::recording_transition_lock().try_acquire();
    ASSERT_TRUE(transition);
    auto refused = core::Runtime::global().block_on(relaunch_application(harness.app(), resolver), 20s);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->error().message, "busy:recording");
  }
  EXPECT_FALSE(resolved);
  auto unresolved = core::Runtime::global().block_on(relaunch_application(harness.app(), resolver), 20s);
  ASSERT_TRUE(unresolved);
  EXPECT_EQ(unresolved->error().message, "Open the installed Quorvil app before restarting");
  EXPECT_TRUE(resolved);
  // Nothing is held afterwards: the account can change again.
  EXPECT_TRUE(storage::try_acquire_account_switch_write_guard());
  EXPECT_TRUE(host::recording_transition_lock().try_acquire());
}

}  // namespace
}  // namespace quorvil::app
