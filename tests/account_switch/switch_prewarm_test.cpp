// The account switch with the real agent server: the previous account's server is ended and
// one for the new account is started in the background.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <fstream>

#include "account_switch/sign_in_fixture.h"
#include "agent/opencode_agent_service.h"
#include "agent/managed_sidecar.h"
#include "agent/sidecar_start.h"
#include "core/one_shot.h"
#include "sidecars/sidecar_manager.h"
#include "support/agent_server.h"
#include "support/net_helpers.h"
#include "support/run_task.h"
#include "support/scoped_cwd.h"
#include "support/wait.h"

namespace quorvil::account_switch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A process that no longer runs: gone, or ended and not yet reaped.
bool process_ended(std::uint32_t pid) {
  // Signal 0 delivers nothing and just checks that the pid can be signalled. A failure other than
  // ESRCH, such as EPERM, still means that a process is there, so the answer is false.
  if (::kill(static_cast<pid_t>(pid), 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name stands in parentheses and may itself hold spaces or a ")", so the search is
  // for the last one. In "12 (a) b) Z 1" the state letter is two characters after it. If the
  // process vanishes between the check and the read, the text is empty and the answer is false; a
  // caller that polls gets ESRCH on its next try.
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

class SwitchPrewarmTest : public SignInTest {
 protected:
  SwitchPrewarmTest() {
    env.set("QUORVIL_DATA_DIR", (dir() / "data").string()).set("TMPDIR", (dir() / "tmp").string());
    fs::create_directories(dir() / "tmp");
    cwd.emplace(dir() / "work");
    keys.opencode.port = testing::free_tcp_port();
    keys.opencode.use_velterand_server = true;
    keys.opencode.server_base_url = "http://127.0.0.1:9";
    keys.opencode.user_token = "relay-token";
    settings::install_self_check_api_keys(keys);
  }
  // This body runs before the members are destroyed, so the servers are stopped while the test's
  // environment and working folder still stand. The managed scope lives outside the fixture and
  // would otherwise carry over into the next test of the process.
  ~SwitchPrewarmTest() override {
    testing::run(agent::process_sidecar_manager()->stop_all_sidecars(), 60s);
    agent::set_managed_scope(std::nullopt);
  }

  std::optional<std::uint32_t> agent_pid() { return testing::run(agent::process_sidecar_manager()->sidecar_pid("opencode"), 20s); }

  testing::ScopedEnv env;
  // Optional, so that the constructor can enter the folder after it has set the environment.
  std::optional<testing::ScopedCwd> cwd;
};

TEST_F(SwitchPrewarmTest, TheOldAccountsServerIsGoneAndANewOneIsPreWarmed) {
  storage::set_active_account_scope(1);
  auto service = agent::create_opencode_agent_service(keys.opencode);
  service.sidecar = testing::with_patient_start(std::move(service.sidecar));
  auto started = testing::run(agent::start(std::move(service)), testing::kAgentStartLimit + 60s);
  ASSERT_TRUE(started) << started.error().message();
  const auto first_scope = agent::managed_scope();
  const auto old = agent_pid();
  ASSERT_TRUE(old);

  ActivationOptions options;
  options.storage_roots = std::vector<fs::path>{dir() / "sessions"};
  auto switched = core::Runtime::global().block_on(activate_account(2, harness.app(), true, options), 60s);
  ASSERT_TRUE(switched && *switched);
  EXPECT_TRUE(testing::wait_until([&] { return process_ended(*old); }, 30s));
  // The pre-warm runs in the background, so the pid is read after its log line; sooner, there
  // might be no new server yet.
  ASSERT_TRUE(testing::wait_until([&] { return logs.contains("[account_switch] sidecar pre-warm done"); }, 120s))
      << (logs.contains("pre-warm failed") ? "the pre-warm failed" : "no pre-warm ended");
  const auto fresh = agent_pid();
  ASSERT_TRUE(fresh);
  EXPECT_NE(*fresh, *old);
  EXPECT_FALSE(process_ended(*fresh));
  EXPECT_NE(agent::managed_scope(), first_scope);
  EXPECT_TRUE(agent::managed_scope().has_value());
}

// A stop asked while a start is on its way waits for it and ends the server it started: the
// start registers its server only after its first checks.
TEST_F(SwitchPrewarmTest, AStopDuringAStartEndsTheServerTheStartBrings) {
  storage::set_active_account_scope(1);
  auto service = agent::create_opencode_agent_service(keys.opencode);
  auto [sender, started] = core::one_shot();
  // The lambda captures nothing: the service and the sender are parameters, which the coroutine
  // frame keeps. Captures would die with the temporary lambda while the task still runs.
  core::Runtime::global().spawn([](agent::OpencodeAgentService service, core::OneShotSender sender) -> core::Task<void> {
    (void)co_await agent::start(std::move(service));
    sender.send();
  }(service, std::move(sender)));
  // This log line shows that the start is under way; a stop sent sooner could run before the start
  // had begun.
  ASSERT_TRUE(testing::wait_until([&] { return logs.contains("start(): health_check="); }, 60s));
  auto stopped = testing::run(agent::stop(service), 120s);
  ASSERT_TRUE(stopped) << stopped.error().message();
  EXPECT_FALSE(agent_pid()) << "the server the start brought is still running";
  // The sender fires whether the start succeeded or failed, so this checks just that the start
  // came to an end.
  EXPECT_TRUE(testing::run(started.wait_for(60s), 70s));
}

}  // namespace
}  // namespace quorvil::account_switch
