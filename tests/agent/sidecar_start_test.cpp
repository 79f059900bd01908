// The start decision with the real agent server on free ports: spawned when nothing answers,
// adopted when it is ours and this account's, replaced after an account switch; a wedged
// opencode listener reaped (killed after the grace when it ignores SIGTERM); a listener this
// program did not start, other programs on the port, and other users' servers, never
// signalled; the standalone self-check never takes an occupied port; a checked server that
// ended is not taken for its successor.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>

#include "agent/mounted_ui_step.h"
#include "agent/opencode_agent_service.h"
#include "agent/managed_sidecar.h"
#include "agent/sidecar_scope.h"
#include "agent/sidecar_start.h"
#include "agent/standalone_isolation.h"
#include "core/process.h"
#include "sealed_case/capture_guard.h"
#include "sealed_case/ui_check_state.h"
#include "settings/api_keys_config.h"
#include "sidecars/process_control.h"
#include "storage/account_scope.h"
#include "sealed_case/ui_check_root_marker.h"
#include "support/agent_peer.h"
#include "support/agent_server.h"
#include "support/log_capture.h"
#include "support/net_helpers.h"
#include "support/orphan_process.h"
#include "support/run_task.h"
#include "support/scoped_cwd.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::agent {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
// Limits a single start, which may have to launch the real server, so that a hang ends the wait
// instead of the whole run.
constexpr std::chrono::seconds kStartLimit{120};

// The services of a test share the fixture's manager, so a later start sees the process an earlier
// one spawned. The account scope, the managed scope and the check's state and run record live
// outside the fixture and would otherwise carry over into the next test.
class SidecarStartTest : public testing::AgentRootTest {
 protected:
  void SetUp() override {
    AgentRootTest::SetUp();
    storage::set_active_account_scope(std::nullopt);
    set_managed_scope(std::nullopt);
  }
  // Servers still running are stopped before the base class tears down its part, since their homes
  // and logs lie below its root.
  void TearDown() override {
    sealed_case::install_ui_check_state(std::nullopt);
    sealed_case::install_ui_check_run_record(std::nullopt);
    testing::run(manager->stop_all_sidecars(), 60s);
    storage::set_active_account_scope(std::nullopt);
    AgentRootTest::TearDown();
  }

  // Builds the service the way the program does, from key file text, and then swaps in the
  // fixture's manager. The account scope is taken when the service is created, so a test must set
  // the active account before calling this.
  OpencodeAgentService service_on(std::uint16_t port) {
    auto config = settings::parse_api_keys_config(fmt::format(
        "[opencode]\nbase_url = \"\"\nport = {}\nuse_velterand_server = true\n"
        "server_base_url = \"http://127.0.0.1:9\"\nuser_token = \"relay-token\"\n",
        port));
    // An ASSERT cannot be used in a function that returns a value, so a broken setup is thrown
    // instead.
    if (!config) throw std::runtime_error(config.error().message);
    OpencodeAgentService service = create_opencode_agent_service(config->opencode);
    service.sidecar_manager = manager;
    // A spawned server is seen to answer (or to have ended) within a tenth of a second, and a
    // listener that fails the quick probe is asked again a tenth of a second later.
    service.sidecar.health_interval = 100ms;
    service.patient_probe_pause = 100ms;
    return service;
  }

  AgentResult<void> start_on(const OpencodeAgentService& service) { return testing::run(start(service), kStartLimit); }
  std::optional<std::uint32_t> pid() { return testing::run(manager->sidecar_pid("opencode")); }
  // A listing that fails gives an empty list, the same as a port nobody listens on. Tests that
  // expect a certain pid therefore fail on it instead of passing by accident.
  std::vector<std::uint32_t> listeners(std::uint16_t port) {
    return testing::run(sidecars::list_port_listeners(port)).value_or(std::vector<std::uint32_t>{});
  }

  // The stand-in sidecar on the port, waited for until it listens.
  core::ChildProcess occupant(std::uint16_t port, std::vector<std::string> argv) {
    // This is a child of the test process, which the start decision treats as a process of this
    // program. The orphans below are the counterpart that it must leave alone.
    auto child = core::ChildProcess::spawn({.argv = std::move(argv)});
    if (!child) throw std::runtime_error(child.error().message);
    const auto pid = static_cast<std::uint32_t>(child->pid());
    // Waits for this very pid to listen, not just for the port to be taken. A time-out is recorded
    // as a failure, but the child is still returned, so its owner can end it.
    EXPECT_TRUE(testing::wait_until(
        [&] {
          auto now = listeners(port);
          return std::ranges::find(now, pid) != now.end();
        },
        30s));
    return std::move(*child);
  }
  // Another program's agent server on the port: the real one, in a home of its own, without
  // this program's password, no child of this process.
  testing::OrphanProcess foreign_agent(const OpencodeAgentService& service, std::uint16_t port) {
    core::SpawnOptions options;
    options.argv = {service.sidecar.executable.string(), "serve", "--port", std::to_string(port), "--hostname",
                    "127.0.0.1"};
    options.cwd = root;
    // The service's environment is copied first and the entries of the foreign home follow, as
    // they are meant to replace copied ones of the same name. The password is given without a
    // value to take it out of the environment.
    for (const auto& [name, value] : service.sidecar.environment.entries()) options.env.emplace_back(name, value);
    const fs::path home = root / "foreign-home";
    fs::create_directories(home);
    for (const char* name : {"HOME", "OPENCODE_TEST_HOME"}) options.env.emplace_back(name, home.string());
    options.env.emplace_back("XDG_CONFIG_HOME", (home / ".config").string());
    options.env.emplace_back("XDG_DATA_HOME", (home / ".local/share").string());
    options.env.emplace_back("XDG_STATE_HOME", (home / ".local/state").string());
    options.env.emplace_back("OPENCODE_SERVER_PASSWORD", std::nullopt);
    return testing::OrphanProcess(options);
  }
  // Another program that is no agent server, no child of this process.
  testing::OrphanProcess foreign_program(std::uint16_t port) {
    // Python's web server answers on the port like a healthy program would, but neither its name
    // nor its answers are those of an agent server.
    return testing::OrphanProcess({.argv = {"/usr/bin/python3", "-m", "http.server", std::to_string(port), "--bind",
                                            "127.0.0.1", "--directory", root.string()}});
  }
  std::vector<std::string> peer(std::uint16_t port, std::vector<std::string> extra) {
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(QUORVIL_TEST_DIR) + "/peers/sidecar_peer.py",
                                     "--port", std::to_string(port)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
  }

  // The temporary folders of the server's runs for the account scope `scope`.
  std::vector<fs::path> run_folders(const std::string& scope) const {
    // A folder that does not exist gives an empty list, because the error goes to `ec` instead of
    // being thrown. The checks that nothing is left after a stop rely on this.
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root / "work/.quorvil/opencode-home" / scope / "tmp", ec)) {
      found.push_back(entry.path());
    }
    return found;
  }
  // Looks only at the folder's direct entries and at their last extension: "a.so" counts, "a.so.1"
  // does not.
  static bool holds_a_library(const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      if (entry.path().extension() == ".so") return true;
    }
    return false;
  }

  std::shared_ptr<sidecars::SidecarManager> manager = std::make_shared<sidecars::SidecarManager>();
};

// Follows one port through four starts and stops that build on each other: spawn, adoption by the
// same account, replacement for another account, then the ownership probe and the stop. The pid
// and scope left by each step are what the next is judged against, so the blocks cannot be
// reordered.
TEST_F(SidecarStartTest, SpawnsThenAdoptsThenReplacesAfterAnAccountSwitch) {
  testing::ScopedCwd cwd(root / "work");
  const std::uint16_t port = testing::free_tcp_port();
  OpencodeAgentService first = service_on(port);
  // A grant left over from an earlier run; the spawn must empty the list before the new server can
  // read it.
  testing::write_file(root / "work/.quorvil/opencode-home/u0/user-path-grants.json", R"(["/old/grant"])");
  {
    testing::LogCapture log;
    auto started = start_on(first);
    ASSERT_TRUE(started) << started.error().message();
    EXPECT_TRUE(log.contains("[dev-479] start(): health_check=false healthy=false scope=u0"));
    EXPECT_TRUE(log.contains("[dev-479] start() -> HEAL+SPAWN"));
    EXPECT_FALSE(log.contains("holds port"));
    // The spawn looked for a prepared package cache; none ships.
    EXPECT_TRUE(log.contains("no bundled opencode cache seed (shared-cache-v1.2.27.zip)"));
  }
  EXPECT_EQ(testing::read_file(root / "work/.quorvil/opencode-home/u0/user-path-grants.json"), "[]");
  EXPECT_EQ(testing::run(manager->sidecar_status("opencode"))->kind, sidecars::SidecarStatus::Kind::Running);
  EXPECT_EQ(managed_scope(), "u0");
  const std::uint32_t spawned = *pid();
  // The listener is the very process the manager holds, not a child of it, so stopping the managed
  // pid frees the port.
  EXPECT_EQ(listeners(port), std::vector<std::uint32_t>{spawned});
  // The server runs with a temporary folder of its own in its home, where it unpacks its
  // library as it starts; the folder goes when the server ends.
  ASSERT_EQ(run_folders("u0").size(), 1u);
  EXPECT_TRUE(holds_a_library(run_folders("u0")[0]));
  const fs::path log_file = root / "work/.quorvil/logs/opencode.log";
  // The server's output reaches the log some time after the start returns, so the test waits for a
  // line from each of the two streams instead of reading once.
  ASSERT_TRUE(testing::wait_until([&] {
    std::error_code ec;
    if (!fs::exists(log_file, ec)) return false;
    const std::string text = testing::read_file(log_file);
    return text.find("[stdout] ") != std::string::npos && text.find("[stderr] ") != std::string::npos;
  }, 60s)) << (fs::exists(log_file) ? testing::read_file(log_file) : std::string("no log"));

  {
    testing::LogCapture log;
    auto adopted = start_on(first);
    ASSERT_TRUE(adopted) << adopted.error().message();
    EXPECT_TRUE(log.contains("[dev-479] start() -> ADOPT"));
    EXPECT_TRUE(log.contains(fmt::format("Opencode is already running on port {}", port)));
    // Looking for a cache archive belongs to spawning, so its absence from the log, like the
    // unchanged pid, shows that nothing was launched.
    EXPECT_FALSE(log.contains("cache seed"));
    EXPECT_EQ(pid(), spawned);
  }

  // The account has to change before the second service is created, or that service would carry
  // the scope u0 as well.
  storage::set_active_account_scope(storage::UserId{42});
  OpencodeAgentService second = service_on(port);
  ASSERT_NE(second.account_scope, "u0");
  {
    testing::LogCapture log;
    auto replaced = start_on(second);
    ASSERT_TRUE(replaced) << replaced.error().message();
    EXPECT_TRUE(log.contains("[dev-479] scope check -> false: managed account scope is no longer active"));
    EXPECT_TRUE(log.contains("[dev-479] start() -> REPLACE"));
  }
  // The old process must be gone and not merely forgotten by the manager. Its temporary folder
  // goes with it, while the new server has one in its own account's home.
  EXPECT_FALSE(sidecars::process_alive(spawned));
  ASSERT_TRUE(pid());
  EXPECT_NE(*pid(), spawned);
  EXPECT_EQ(listeners(port), std::vector<std::uint32_t>{*pid()});
  EXPECT_EQ(managed_scope(), second.account_scope);
  EXPECT_EQ(run_folders("u0"), std::vector<fs::path>{});
  EXPECT_EQ(run_folders(second.account_scope).size(), 1u);

  // The ownership probe: ours for this account; unavailable with a broken guard or for the
  // account the service was not built for; required once the server is stopped.
  EXPECT_EQ(testing::run(check_owned_sidecar(second)), std::nullopt);
  // A broken guard makes the probe give up even though the server itself is ours. The service
  // built for u0 gets the same answer, because account 42 is active by now.
  OpencodeAgentService unguarded = second;
  unguarded.guard_error = "guard missing";
  EXPECT_EQ(testing::run(check_owned_sidecar(unguarded)), "sidecar_ownership_unavailable");
  EXPECT_EQ(testing::run(check_owned_sidecar(first)), "sidecar_ownership_unavailable");
  {
    testing::LogCapture log;
    EXPECT_TRUE(testing::run(stop(second), 60s));
    EXPECT_TRUE(log.contains("Opencode sidecar stopped"));
  }
  // Stopping also forgets the managed scope, so the probe afterwards reports that a server is
  // required and no longer that ownership cannot be told.
  EXPECT_EQ(managed_scope(), std::nullopt);
  EXPECT_EQ(run_folders(second.account_scope), std::vector<fs::path>{});
  EXPECT_EQ(testing::run(check_owned_sidecar(second)), "owned_sidecar_required");
  testing::LogCapture log;
  OpencodeAgentService unmanaged = second;
  // A fresh manager knows no sidecar. The stop then fails with the manager's own error and logs
  // that the server may be run from elsewhere.
  unmanaged.sidecar_manager = std::make_shared<sidecars::SidecarManager>();
  EXPECT_EQ(testing::run(stop(unmanaged), 60s).error().detail, "Sidecar 'opencode' not found in manager");
  EXPECT_TRUE(log.contains("Failed to stop Opencode sidecar (may have been managed externally): Sidecar 'opencode' not "
                           "found in manager"));
}

TEST_F(SidecarStartTest, AModelJobsServerIsAdoptedOnlyWithItsRegistration) {
  testing::ScopedCwd cwd(root / "work");
  const std::uint16_t port = testing::free_tcp_port();
  // Two services from this helper differ only in the output limit; they have the same port,
  // account and provider address. What the start decides between them therefore hangs on that
  // limit alone.
  auto job_service = [&](std::uint32_t output_limit) {
    OpencodeAgentService service = service_on(port);
    sidecars::ResolvedJobProfile job = testing::summary_job_profile("http://127.0.0.1:9", 'd');
    job.profile.output_limit = output_limit;
    service.job_profile = job;
    service.job_model_required = true;
    return service;
  };
  const OpencodeAgentService summary = job_service(16000);
  // The spawn alone does not leave the job's provider registered; the next start adds it.
  ASSERT_TRUE(start_on(summary));
  std::uint32_t spawned = *pid();
  {
    // Ours and this account's, but without the job's provider: registered once, then adopted.
    testing::LogCapture log;
    auto adopted = start_on(summary);
    ASSERT_TRUE(adopted) << adopted.error().message();
    EXPECT_TRUE(log.contains("OpenCode job registration written"));
    EXPECT_TRUE(log.contains("[dev-479] start() -> ADOPT"));
  }
  {
    testing::LogCapture log;
    ASSERT_TRUE(start_on(summary));
    // The registration now matches, so it is not written again and the same process is adopted as
    // it is.
    EXPECT_FALSE(log.contains("OpenCode job registration written"));
    EXPECT_TRUE(log.contains("[dev-479] start() -> ADOPT"));
    EXPECT_EQ(pid(), spawned);
  }
  {
    // The checked server ends behind the manager's back: the next start notices, and a server
    // listens again for the start after it.
    ASSERT_TRUE(testing::run(sidecars::kill_process_tree(spawned), 60s));
    // The next start must not meet a process that is still on its way out, or it could be taken
    // for a live server.
    ASSERT_TRUE(testing::wait_until([&] { return !sidecars::process_alive(spawned); }, 30s));
    auto first = start_on(summary);
    ASSERT_TRUE(first) << first.error().message();
    ASSERT_TRUE(pid());
    // A new pid shows that the start did not report success on the strength of the dead server's
    // record.
    EXPECT_NE(*pid(), spawned);
    spawned = *pid();
    EXPECT_EQ(listeners(port), std::vector<std::uint32_t>{spawned});
    testing::LogCapture log;
    auto second = start_on(summary);
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_TRUE(log.contains("[dev-479] start() -> ADOPT"));
    EXPECT_EQ(pid(), spawned);
  }
  {
    // A profile whose limits changed finds the old registration: explained, then replaced.
    testing::LogCapture log;
    // The limit rises from 16000 to 32000, so the registered model no longer fits. The start does
    // not rewrite the entry in the running server but replaces the server.
    auto replaced = start_on(job_service(32000));
    ASSERT_TRUE(replaced) << replaced.error().message();
    const auto rejected = log.matching("OpenCode startup rejected an existing job registration");
    ASSERT_EQ(rejected.size(), 1u);
    // The log names the differing field with <model> in place of the model's name. As it is the
    // only field listed, no other part of the registration was found to differ.
    EXPECT_NE(rejected[0].text.find(R"(mismatch_fields=["provider.models.<model>.limit.output"])"), std::string::npos)
        << rejected[0].text;
    EXPECT_NE(rejected[0].text.find(fmt::format("managed_pid={}", spawned)), std::string::npos) << rejected[0].text;
    EXPECT_TRUE(log.contains("[dev-479] start() -> REPLACE"));
  }
  EXPECT_FALSE(sidecars::process_alive(spawned));
}

TEST_F(SidecarStartTest, WedgedOpencodeListenerIsReapedAfterThePatientProbe) {
  testing::ScopedCwd cwd(root / "work");
  const std::uint16_t port = testing::free_tcp_port();
  auto wedged = occupant(port, peer(port, {"--wedged", "--ignore-term", "--name", "opencode-wedged"}));
  const auto wedged_pid = static_cast<std::uint32_t>(wedged.pid());
  testing::LogCapture log;
  // The wedged listener never answers: each patient request waits out its whole time, and
  // its SIGTERM out the whole grace.
  OpencodeAgentService service = service_on(port);
  // Shortened because this listener uses up both waits in full; the order of probe, SIGTERM and
  // SIGKILL stays the same.
  service.patient_probe_timeout = 300ms;
  service.kill_grace = 300ms;
  auto started = start_on(service);
  ASSERT_TRUE(started) << started.error().message();
  EXPECT_TRUE(log.contains("[dev-479] start(): health_check=false healthy=false"));
  EXPECT_TRUE(log.contains(
      fmt::format("Reaping stale opencode pid {} holding port {} without serving health", wedged_pid, port)));
  // It ignored SIGTERM and was killed once the grace was over.
  EXPECT_EQ(wedged.wait().signal, SIGKILL);
  EXPECT_EQ(listeners(port), std::vector<std::uint32_t>{*pid()});
}

// A listener on the service's port that this program did not start, healthy or stopped (so that
// the heal path runs), an agent server or not, is never signalled: the start fails and says which
// port another program holds. The same listeners started by this program are replaced or reaped.
TEST_F(SidecarStartTest, AListenerIsEndedOnlyWhenThisProgramStartedIt) {
  testing::ScopedCwd cwd(root / "work");
  enum class Holder { ForeignAgent, ForeignProgram, OwnAgent };
  struct Case {
    const char* name;
    Holder holder;
    bool stopped;
    const char* held;  // the start's failure after the port, or none: the holder is ended
  };
  // The foreign cases come first, so no earlier case has left a managed scope when they check that
  // there is none. A stopped foreign server is still told apart from a plain foreign program in
  // the error, although it cannot answer.
  const Case cases[] = {
      {"ForeignAgentAnswering", Holder::ForeignAgent, false, "another program's agent server"},
      {"ForeignAgentStopped", Holder::ForeignAgent, true, "another program's agent server"},
      {"ForeignProgram", Holder::ForeignProgram, false, "another program"},
      {"OwnAgentAnswering", Holder::OwnAgent, false, nullptr},
      {"OwnAgentStopped", Holder::OwnAgent, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a port of its own, so a listener from the case before cannot be mistaken for
    // this one.
    const std::uint16_t port = testing::free_tcp_port();
    OpencodeAgentService service = service_on(port);
    service.patient_probe_timeout = 300ms;
    service.kill_grace = 300ms;
    std::optional<testing::OrphanProcess> foreign;
    std::optional<testing::AgentServer> own;
    if (c.holder == Holder::OwnAgent) {
      // Launched by this process but outside the fixture's manager, so the start has to find out
      // from the process itself that it is ours.
      auto launched = testing::AgentServer::launch(service.sidecar, testing::kAgentStartLimit, port);
      ASSERT_TRUE(launched) << launched.error().message;
      own.emplace(std::move(*launched));
    } else {
      foreign.emplace(c.holder == Holder::ForeignAgent ? foreign_agent(service, port) : foreign_program(port));
      ASSERT_TRUE(testing::wait_until(
          [&] {
            const auto now = listeners(port);
            return std::ranges::find(now, foreign->pid()) != now.end();
          },
          testing::kAgentStartLimit));
    }
    const auto holder = static_cast<std::uint32_t>(own ? own->pid() : foreign->pid());
    // SIGSTOP leaves the socket listening while nothing answers, which gives a real agent server
    // that fails its health check. SIGKILL still ends a stopped process, so the heal path can
    // clear it.
    if (c.stopped) ASSERT_EQ(::kill(static_cast<pid_t>(holder), SIGSTOP), 0);
    testing::LogCapture log;
    auto started = start_on(service);
    if (c.held) {
      // An unexpected success is turned into the text "started", so a failure prints a readable
      // comparison and does not read an error that is not there.
      EXPECT_EQ(started ? std::string("started") : started.error().message(),
                fmt::format("Sidecar start failed: Port {} is held by {}; choose another port with [opencode] port in "
                            "the key file",
                            port, c.held));
      EXPECT_TRUE(log.contains(
          fmt::format("Process {} holds port {} but was not started by this program; leaving it alone", holder, port)));
      // Alive is not enough on its own: the manager must hold no pid and no scope either, so the
      // refused start leaves nothing that a later one could take for its own server.
      EXPECT_TRUE(sidecars::process_alive(holder));
      EXPECT_EQ(pid(), std::nullopt);
      EXPECT_EQ(managed_scope(), std::nullopt);
    } else {
      EXPECT_TRUE(started) << started.error().message();
      // A healthy server of ours goes straight to replacement. A stopped one fails the probes
      // first and is removed on the heal path, so the log line shows which way was taken.
      EXPECT_TRUE(log.contains(c.stopped ? "[dev-479] start() -> HEAL+SPAWN" : "[dev-479] start() -> REPLACE"));
      EXPECT_FALSE(sidecars::process_alive(holder));
      const auto spawned = pid();
      EXPECT_TRUE(spawned);
      // The EXPECT above does not end the test, so the value is checked again before it is read.
      if (spawned) EXPECT_EQ(listeners(port), std::vector<std::uint32_t>{*spawned});
    }
    // All cases share one manager, so the server spawned here must be gone before the next case
    // asks for a pid.
    testing::run(manager->stop_all_sidecars(), 60s);
  }
}

// This listener is a child of the test process, so it passes the check on who started it and is
// spared only because it is not opencode. The log text differs from that for an orphan.
TEST_F(SidecarStartTest, OtherProgramOnThePortIsLeftAlone) {
  testing::ScopedCwd cwd(root / "work");
  const std::uint16_t port = testing::free_tcp_port();
  auto server = occupant(port, {"/usr/bin/python3", "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1",
                                "--directory", root.string()});
  const auto server_pid = static_cast<std::uint32_t>(server.pid());
  testing::LogCapture log;
  auto started = start_on(service_on(port));
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().message().starts_with("Sidecar start failed: ")) << started.error().message();
  EXPECT_TRUE(
      log.contains(fmt::format("Process {} holds port {} but is not opencode; leaving it alone", server_pid, port)));
  EXPECT_TRUE(sidecars::process_alive(server_pid));
  EXPECT_EQ(managed_scope(), std::nullopt);
}

TEST_F(SidecarStartTest, AnotherUsersServerIsNeverAdopted) {
  // Only root can start a process as another user; elsewhere the test is skipped, not failed.
  if (::getuid() != 0) GTEST_SKIP() << "another user's process needs root to start";
  testing::ScopedCwd cwd(root / "work");
  const std::uint16_t port = testing::free_tcp_port();
  // setpriv changes the user and then runs the peer in its own place, so the pid that occupant()
  // waits for is the one that ends up listening.
  std::vector<std::string> argv = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
  for (std::string& part : peer(port, {"--name", "opencode-other"})) argv.push_back(std::move(part));
  auto foreign = occupant(port, argv);
  auto started = start_on(service_on(port));
  ASSERT_FALSE(started);
  // The listener has an opencode name and is a child of this process, so the user alone sets it
  // apart. The start ends with an error while the process lives on.
  EXPECT_EQ(started.error().message(),
            fmt::format("Sidecar start failed: failed to replace stale opencode sidecar on port {}", port));
  EXPECT_TRUE(sidecars::process_alive(static_cast<std::uint32_t>(foreign.pid())));
  EXPECT_EQ(pid(), std::nullopt);
}

TEST_F(SidecarStartTest, StandaloneNeverTakesAnOccupiedPort) {
  // The marker, the home and sessions folders, the working folder at the root and account 0
  // together satisfy the isolation check. If one were missing, the start would be refused before
  // it looked at the port.
  testing::write_file(root / std::string(kStandaloneFeaturesMarker), std::string(kStandaloneFeaturesMarkerContent));
  fs::create_directories(root / "home");
  env.set("HOME", (root / "home").string()).set("QUORVIL_SESSIONS_DIR", (root / "sessions").string());
  testing::ScopedCwd cwd(root);
  storage::set_active_account_scope(storage::UserId{0});
  const std::uint16_t port = testing::free_tcp_port();
  // The name is opencode and the process is our child, which on the normal path could lead to its
  // being ended. A standalone check refuses instead and leaves it running.
  auto occupied = occupant(port, peer(port, {"--name", "opencode"}));
  OpencodeAgentService service = service_on(port);
  service.standalone_root = root;
  auto started = start_on(service);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message(), "Sidecar start failed: Standalone port is occupied");
  EXPECT_TRUE(sidecars::process_alive(static_cast<std::uint32_t>(occupied.pid())));

  // The port is still occupied, yet the error is now about isolation: the fixture is checked
  // before the port, and it no longer holds once the account changes.
  storage::set_active_account_scope(storage::UserId{3});
  auto moved = start_on(service);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().message(), "Invalid configuration: Standalone fixture isolation changed");
}

TEST_F(SidecarStartTest, ACaptureNeverTakesAnOccupiedPortNorAForbiddenMode) {
  // The root is resolved first, so that a link in the temporary path cannot give the check root
  // and the working folder different spellings.
  const fs::path check_root = fs::canonical(root);
  testing::write_file(check_root / std::string(sealed_case::kStandaloneUiMarker), std::string(sealed_case::kStandaloneUiMarkerContent));
  fs::create_directories(check_root / "home");
  env.set("HOME", (check_root / "home").string()).set("QUORVIL_SESSIONS_DIR", (check_root / "sessions").string());
  testing::ScopedCwd cwd(check_root);
  storage::set_active_account_scope(storage::UserId{8});
  const std::uint16_t port = testing::free_tcp_port();
  // The port and the account match the service and the active scope set above, so the refusals
  // that follow do not come from a mismatch in these.
  sealed_case::install_ui_check_state(sealed_case::UiCheckState{port, check_root, 2, 5, 8});
  // With 9 in the run record the start is refused before anything is launched. The same service
  // with 2 in its place gets past this point and is stopped by the occupied port instead.
  sealed_case::install_ui_check_run_record(sealed_case::UiCheckRunRecord{false, 9, check_root});
  OpencodeAgentService service = service_on(port);
  auto forbidden = start_on(service);
  ASSERT_FALSE(forbidden);
  EXPECT_EQ(forbidden.error().message(), "Invalid configuration: capture_model_actions_forbidden");
  EXPECT_EQ(pid(), std::nullopt);

  sealed_case::install_ui_check_run_record(sealed_case::UiCheckRunRecord{false, 2, check_root});
  auto occupied = occupant(port, peer(port, {"--name", "opencode"}));
  auto refused = start_on(service);
  ASSERT_FALSE(refused);
  // The error names the mounted UI, not the standalone check, although the port is occupied in the
  // same way.
  EXPECT_EQ(refused.error().message(), "Sidecar start failed: Mounted UI port is occupied");
  EXPECT_TRUE(sidecars::process_alive(static_cast<std::uint32_t>(occupied.pid())));
  EXPECT_EQ(pid(), std::nullopt);
}

TEST_F(SidecarStartTest, ACaptureKeepsTheServerItStartsForItsFinishToStop) {
  const fs::path check_root = fs::canonical(root);
  testing::write_file(check_root / std::string(sealed_case::kStandaloneUiMarker), std::string(sealed_case::kStandaloneUiMarkerContent));
  fs::create_directories(check_root / "home");
  env.set("HOME", (check_root / "home").string()).set("QUORVIL_SESSIONS_DIR", (check_root / "sessions").string());
  testing::ScopedCwd cwd(check_root);
  storage::set_active_account_scope(storage::UserId{8});
  const std::uint16_t port = testing::free_tcp_port();
  sealed_case::install_ui_check_state(sealed_case::UiCheckState{port, check_root, 2, 5, 8});
  sealed_case::install_ui_check_run_record(sealed_case::UiCheckRunRecord{false, 2, check_root});
  std::optional<std::uint16_t> kept;
  // The hook writes into a local variable through a reference, so it must not outlive this test.
  install_mounted_ui_step(MountedUiStep{
      .keep_service = [&](const OpencodeAgentService& service) { kept = service.port; }, .register_agents = nullptr});
  auto started = start_on(service_on(port));
  // Taken out before the first ASSERT, which would leave the test at once on a failure; TearDown
  // does not remove this hook, and it would go on pointing at a dead variable.
  install_mounted_ui_step(std::nullopt);
  ASSERT_TRUE(started) << started.error().message();
  // The service is handed to the hook during the start, so a finish that runs later knows which
  // server to stop.
  EXPECT_EQ(kept, port);
  const auto spawned = pid();
  ASSERT_TRUE(spawned);
  EXPECT_EQ(listeners(port), std::vector<std::uint32_t>{*spawned});
}

TEST_F(SidecarStartTest, TheMountedCheckNeverTakesAnOccupiedPortAndKeepsItsService) {
  const fs::path check_root = fs::canonical(root);
  testing::write_file(check_root / std::string(sealed_case::kStandaloneUiMarker), std::string(sealed_case::kStandaloneUiMarkerContent));
  fs::create_directories(check_root / "home");
  env.set("HOME", (check_root / "home").string()).set("QUORVIL_SESSIONS_DIR", (check_root / "sessions").string());
  testing::ScopedCwd cwd(check_root);
  storage::set_active_account_scope(storage::UserId{8});
  const std::uint16_t port = testing::free_tcp_port();
  // The chat check's mode is installed here without a run record, unlike in the capture tests, and
  // the service is tied to the check through self_check_root below.
  sealed_case::install_ui_check_state(sealed_case::UiCheckState{port, check_root, sealed_case::kChatCheckMode, 0, 8});
  std::optional<std::uint16_t> kept;
  install_mounted_ui_step(MountedUiStep{
      .keep_service = [&](const OpencodeAgentService& service) { kept = service.port; },
      .register_agents = [](OpencodeAgentService) -> core::Task<std::optional<std::string>> { co_return "unused"; }});
  OpencodeAgentService service = service_on(port);
  service.self_check_root = check_root.string();

  auto occupied = occupant(port, peer(port, {"--name", "opencode"}));
  auto refused = start_on(service);
  // Removed before the checks for the same reason as above: the hook refers to `kept`, which ends
  // with the test.
  install_mounted_ui_step(std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Sidecar start failed: Mounted UI port is occupied");
  EXPECT_TRUE(sidecars::process_alive(static_cast<std::uint32_t>(occupied.pid())));
  EXPECT_EQ(pid(), std::nullopt);
  // A refused start must not hand its service over, or a later stop would be aimed at a server
  // that this check never started.
  EXPECT_EQ(kept, std::nullopt);

  // Another check root than the running check's is no longer its fixture.
  service.self_check_root = (check_root / "home").string();
  auto moved = start_on(service);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().message(), "Invalid configuration: Mounted UI fixture isolation changed");
}

}  // namespace
}  // namespace quorvil::agent
