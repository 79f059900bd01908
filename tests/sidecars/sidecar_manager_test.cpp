// The sidecar manager against a stand-in sidecar program (tests/peers/sidecar_peer.py) that
// serves its health route on the port the launch description names: registration, the
// health wait with the server password, a child that dies early, the kill after a failed
// wait, stop (with the sidecar's process group), the agent's output captured line by line
// into opencode.log, and each run's own temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/process.h"
#include "sidecars/process_control.h"
#include "sidecars/runtime_discovery.h"
#include "sidecars/sidecar_manager.h"
#include "support/log_capture.h"
#include "support/net_helpers.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::sidecars {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The port goes into both the peer's arguments and config.port, and the two must stay equal, or
// the peer would serve on one port while the config names another. The extra arguments go last, so
// a test can put a shell command in front of the list without disturbing them. The 30 s start-up
// limit is a ceiling for a healthy peer on a slow machine; tests that expect the wait to run out
// lower it to 1 s.
SidecarConfig peer_sidecar(std::string name, std::uint16_t port, std::vector<std::string> extra) {
  SidecarConfig config;
  config.name = std::move(name);
  config.executable = "/usr/bin/python3";
  config.args = {std::string(QUORVIL_TEST_DIR) + "/peers/sidecar_peer.py", "--port", std::to_string(port)};
  config.args.insert(config.args.end(), extra.begin(), extra.end());
  config.health_endpoint = "/global/health";
  config.startup_timeout = 30s;
  config.health_interval = 100ms;
  config.port = port;
  return config;
}

class SidecarManagerTest : public ::testing::Test {
 protected:
  // These wrappers run the manager's tasks to their answers, so the tests read as plain calls.
  // Start and stop get 60 s, twice the 30 s start-up limit of peer_sidecar, so that a slow start
  // ends with the manager's own error and not with the helper's limit.
  SidecarResult<void> start(const std::string& name) { return testing::run(manager->start_sidecar(name), 60s); }
  SidecarResult<void> stop(const std::string& name) { return testing::run(manager->stop_sidecar(name), 60s); }
  std::optional<SidecarStatus> status(const std::string& name) { return testing::run(manager->sidecar_status(name)); }
  std::optional<std::uint32_t> pid(const std::string& name) { return testing::run(manager->sidecar_pid(name)); }
  void add(SidecarConfig config) { testing::run(manager->register_sidecar(std::move(config))); }

  // Returns a copy made under the lock, so a test can count the lines while the manager's callback
  // goes on adding to the original.
  std::vector<std::string> events_seen() {
    std::lock_guard lock(events_mutex);
    return events;
  }

  // Declared before the manager because members are destroyed in reverse order: the fixture lets
  // go of the manager first, while the mutex and the list its callback writes to still exist.
  std::mutex events_mutex;
  std::vector<std::string> events;
  // The callback gets a view, so emplace_back makes a string of its own from it before returning.
  // The lock is needed because the tests read the list while output may still be arriving.
  std::shared_ptr<SidecarManager> manager = std::make_shared<SidecarManager>([this](std::string_view line) {
    std::lock_guard lock(events_mutex);
    events.emplace_back(line);
  });
  testing::TempDir dir;
};

// For an unknown name the two actions answer an error, while the two queries answer no value. The
// assertion on the first start makes sure there is an error to read, and the second start shows
// that a refused one does not leave the name registered.
TEST_F(SidecarManagerTest, UnknownNamesAreRefused) {
  ASSERT_FALSE(start("x").has_value());
  EXPECT_EQ(start("x").error().message(), "Sidecar 'x' not found in manager");
  EXPECT_EQ(stop("x").error().message(), "Sidecar 'x' not found in manager");
  EXPECT_EQ(pid("x"), std::nullopt);
  EXPECT_EQ(status("x"), std::nullopt);
}

// Follows one sidecar through its whole life: registered, running, its output in the log file and
// in the callback, stopped, and stopped once more.
TEST_F(SidecarManagerTest, AgentStartsWithPasswordLogsItsOutputAndStops) {
  const std::uint16_t port = testing::free_tcp_port();
  SidecarConfig config = peer_sidecar("opencode", port, {"--say", "--status", "204", "--password", "pw"});
  config.working_directory = dir.path() / "w";
  fs::create_directories(dir.path() / "w");
  // The same value as the peer's --password. A peer that expects another password answers 401 (see
  // HealthAnswersDecide), so this start can succeed only if the health request carries the value
  // set here.
  config.environment.set("OPENCODE_SERVER_PASSWORD", "pw");
  add(config);
  // A sidecar that is registered but not started has the default status. The same value comes back
  // after the stop below, so a stopped sidecar cannot be told from one that never ran.
  EXPECT_EQ(status("opencode"), SidecarStatus{});

  auto started = start("opencode");
  ASSERT_TRUE(started.has_value()) << started.error().message();
  EXPECT_EQ(status("opencode")->kind, SidecarStatus::Kind::Running);
  // Kept in a local because the manager answers no pid after the stop, and the test must still ask
  // the system whether this process is gone.
  auto running = pid("opencode");
  ASSERT_TRUE(running);
  EXPECT_TRUE(process_alive(*running));
  EXPECT_EQ(start("opencode").error().message(), "Sidecar 'opencode' is already running");

  // The log lies under the config's working directory, here the folder w, and not at the top of
  // the temporary folder.
  const fs::path log = dir.path() / "w/.quorvil/logs/opencode.log";
  // The child's output reaches the file some time after the start has returned, so the test polls.
  // It waits for a size and not for a text: the three lines are 18, 10 and 15 bytes, 43 together,
  // in whatever order the two streams arrive. The error_code form of exists keeps a failing lookup
  // from throwing inside the poll.
  ASSERT_TRUE(testing::wait_until([&] {
    std::error_code ec;
    return fs::exists(log, ec) &&
           testing::read_file(log).size() >= std::string("[stdout] out line\n[stdout] \n[stderr] hello\n").size();
  }, 30s));
  const std::string text = testing::read_file(log);
  // The two pipes are read apart: only the order within each stream is fixed.
  std::vector<std::string> out_lines;
  // Picks out the stdout lines in file order. The peer's blank line must survive as the bare
  // prefix with its trailing space, so dropping empty lines or trimming them would fail the
  // comparison.
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("[stdout]")) out_lines.push_back(line);
  }
  EXPECT_EQ(out_lines, (std::vector<std::string>{"[stdout] out line", "[stdout] "})) << text;
  EXPECT_NE(text.find("[stderr] hello\n"), std::string::npos) << text;
  // The callback is a second path beside the log file, so a complete file does not prove that the
  // events have arrived. Three is one event for each line the peer printed.
  ASSERT_TRUE(testing::wait_until([&] { return events_seen().size() >= 3; }, 30s));
  // The events carry the prefix "[server-stderr]" where the file has "[stderr]". Counting exactly
  // one finds a line delivered twice as well as a lost one.
  EXPECT_EQ(std::ranges::count(events_seen(), std::string("[server-stderr] hello")), 1);
  EXPECT_EQ(std::ranges::count(events_seen(), std::string("[server-stdout] ")), 1);

  ASSERT_TRUE(stop("opencode").has_value());
  EXPECT_EQ(status("opencode"), SidecarStatus{});
  EXPECT_EQ(pid("opencode"), std::nullopt);
  EXPECT_FALSE(process_alive(*running));
  // Stopping a registered sidecar that is not running succeeds; only a name that was never
  // registered is an error, as the first test shows.
  EXPECT_TRUE(stop("opencode").has_value());
}

// Failing to write the log must cost no more than a warning: the sidecar still reaches Running and
// can be stopped as usual.
TEST_F(SidecarManagerTest, AgentStartsWhenItsLogCannotBeWritten) {
  const std::uint16_t port = testing::free_tcp_port();
  SidecarConfig config = peer_sidecar("opencode", port, {"--say"});
  config.working_directory = dir.path() / "blocked";
  // A regular file named .quorvil makes it impossible to create .quorvil/logs below it. Unlike a
  // folder without write permission, this also holds when the tests run as root.
  testing::write_file(dir.path() / "blocked/.quorvil", "a file where the log folder would go");
  add(config);
  // Must exist before the start, since the warning it looks for is logged during that call.
  testing::LogCapture log;
  ASSERT_TRUE(start("opencode").has_value());
  EXPECT_TRUE(log.contains("Failed to attach opencode logs: "));
  EXPECT_EQ(status("opencode")->kind, SidecarStatus::Kind::Running);
  EXPECT_TRUE(stop("opencode").has_value());
}

// Each case registers "x" again on a fresh port, so neither the earlier config nor a Failed status
// left by the case before carries over into the next one.
TEST_F(SidecarManagerTest, HealthAnswersDecide) {
  struct Case {
    std::vector<std::string> peer;
    bool healthy;
  };
  const Case cases[] = {
      {{"--status", "204"}, true},
      {{"--status", "404"}, false},
      {{"--status", "200", "--password", "other"}, false},  // 401: the password was not ours
  };
  for (const Case& c : cases) {
    // Element 1 is the value after --status, so a failure is labelled 204, 404 or 200. A new case
    // must therefore begin with --status and its value.
    SCOPED_TRACE(c.peer[1]);
    const std::uint16_t port = testing::free_tcp_port();
    SidecarConfig config = peer_sidecar("x", port, c.peer);
    config.environment.set("OPENCODE_SERVER_PASSWORD", "pw");
    // A short wait only where the answer is a failure anyway; a healthy peer gets its time.
    if (!c.healthy) config.startup_timeout = 1s;
    add(config);
    auto started = start("x");
    EXPECT_EQ(started.has_value(), c.healthy);
    if (c.healthy) {
      EXPECT_TRUE(stop("x").has_value());
      continue;
    }
    // The "1s" is the shortened startup_timeout. The caller's error and the stored Failed status
    // must have the same text, so that someone who asks for the status later learns the same
    // reason.
    EXPECT_EQ(started.error().message(), "Sidecar 'x' failed health check after 1s");
    EXPECT_EQ(status("x"), (SidecarStatus{SidecarStatus::Kind::Failed, "Sidecar 'x' failed health check after 1s"}));
    EXPECT_EQ(pid("x"), std::nullopt);
    // The child was killed and reaped: nothing listens on its port any more.
    EXPECT_EQ(testing::run(list_port_listeners(port)).value_or(std::vector<std::uint32_t>{1}),
              std::vector<std::uint32_t>{});
  }
}

// The config keeps its 30 s limit here. The error names exit status 3 and not a failed health
// check, so the manager must notice the child's end during the wait instead of polling a dead port
// until time runs out.
TEST_F(SidecarManagerTest, ChildThatEndsBeforeItIsHealthyFailsTheStartAtOnce) {
  const std::uint16_t port = testing::free_tcp_port();
  add(peer_sidecar("x", port, {"--exit", "3"}));
  auto started = start("x");
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().message(), "Failed to spawn sidecar 'x': exited before it was healthy (exit status 3)");
  EXPECT_EQ(status("x")->kind, SidecarStatus::Kind::Failed);
  EXPECT_EQ(pid("x"), std::nullopt);
}

// Covers two ways to fail at the spawn itself, a program that does not exist and a missing keeper,
// and then an ordinary start under the same name.
TEST_F(SidecarManagerTest, AMissingProgramOrKeeperIsASpawnFailure) {
  SidecarConfig config = peer_sidecar("x", testing::free_tcp_port(), {});
  config.executable = dir.path() / "no-such-program";
  add(config);
  auto started = start("x");
  ASSERT_FALSE(started.has_value());
  EXPECT_TRUE(started.error().message().starts_with("Failed to spawn sidecar 'x': ")) << started.error().message();
  // A failure at the spawn leaves the status at Starting. A child that did run and then ended
  // gives Failed, as in the test above, so callers cannot take Failed as the mark of every
  // unsuccessful start.
  EXPECT_EQ(status("x")->kind, SidecarStatus::Kind::Starting);
  // Nor does a sidecar start without the keeper it runs behind (none beside this test program).
  add(peer_sidecar("x", testing::free_tcp_port(), {}));
  // The switch outlasts this call, so it is set back right after the start and before the next
  // ASSERT. An ASSERT that fails returns from the test at once, and the switch would then stay on
  // for the tests that follow.
  set_installed_layout_only(true);
  auto unkept = start("x");
  set_installed_layout_only(false);
  ASSERT_FALSE(unkept.has_value());
  EXPECT_EQ(unkept.error().message(), "Failed to spawn sidecar 'x': quorvil-keeper is not installed");
  // Starting does not block a later start.
  add(peer_sidecar("x", testing::free_tcp_port(), {}));
  EXPECT_TRUE(start("x").has_value());
  EXPECT_TRUE(stop("x").has_value());
}

// Registering a name again replaces its entry but does not touch the process behind the old one.
TEST_F(SidecarManagerTest, RegisteringAgainLeavesTheOldChildRunning) {
  const std::uint16_t port = testing::free_tcp_port();
  add(peer_sidecar("x", port, {}));
  ASSERT_TRUE(start("x").has_value());
  // Must be read before the second registration, after which the manager no longer links the name
  // to this process.
  const std::uint32_t old = *pid("x");
  // The old child still holds this port. That does no harm, because the new entry is only
  // registered and never started.
  add(peer_sidecar("x", port, {}));
  EXPECT_EQ(status("x"), SidecarStatus{});
  EXPECT_EQ(pid("x"), std::nullopt);
  EXPECT_TRUE(process_alive(old));
  // The test ends the child by pid, because a stop by name would now act on the new entry, which
  // has no process.
  ASSERT_TRUE(testing::run(kill_process_tree(old), 30s).has_value());
  // The dropped child is reaped when it ends: no zombie stays behind.
  EXPECT_TRUE(testing::wait_until([&] { return !fs::exists(fs::path("/proc") / std::to_string(old)); }));
}

TEST_F(SidecarManagerTest, StopAllStopsEverySidecar) {
  add(peer_sidecar("a", testing::free_tcp_port(), {}));
  add(peer_sidecar("b", testing::free_tcp_port(), {}));
  ASSERT_TRUE(start("a").has_value());
  ASSERT_TRUE(start("b").has_value());
  // Both pids are taken before the stop, as they can no longer be asked for afterwards.
  const std::uint32_t a = *pid("a");
  const std::uint32_t b = *pid("b");
  testing::run(manager->stop_all_sidecars(), 60s);
  EXPECT_FALSE(process_alive(a));
  EXPECT_FALSE(process_alive(b));
  EXPECT_EQ(status("a"), SidecarStatus{});
}

TEST_F(SidecarManagerTest, StopEndsWhatTheSidecarStarted) {
  // The sidecar starts two processes of its own before it serves, one in its group and one in a
  // session of its own (as the agent server runs its tools): the stop ends both.
  const std::uint16_t port = testing::free_tcp_port();
  SidecarConfig config = peer_sidecar("x", port, {});
  config.executable = "/bin/sh";
  // The shell writes the pids of its two helpers into this file, one on each line.
  const std::string helpers = (dir.path() / "helpers").string();
  // The first echo creates the file and the second appends, so line one is the helper in the
  // sidecar's group and line two the one started with setsid. The exec replaces the shell by the
  // peer under the same pid, so the pid the manager knows is the server's.
  const std::string script = fmt::format(
      "sleep 600 & echo $! > {0}; setsid sleep 600 & echo $! >> {0}; exec /usr/bin/python3 \"$@\"", helpers);
  // After -c and the script, the shell takes the next word as $0. The extra "sh" fills that place;
  // without it the peer's path would be swallowed and Python would get --port as its first
  // argument.
  config.args.insert(config.args.begin(), {"-c", script, "sh"});
  add(config);
  ASSERT_TRUE(start("x").has_value());
  const std::uint32_t sidecar = *pid("x");
  // Its own group, which the program's terminal signals do not reach.
  EXPECT_EQ(::getpgid(static_cast<pid_t>(sidecar)), static_cast<pid_t>(sidecar));
  std::vector<std::uint32_t> started;
  ASSERT_TRUE(testing::wait_until([&] {
    const std::string text = testing::read_file(helpers);
    std::istringstream lines(text);
    // The poll may run several times, so the list is emptied on each pass. The check for a final
    // newline turns away an empty file and a pid that is only half written, which would otherwise
    // be read as a shorter, wrong number.
    started.clear();
    if (!text.ends_with('\n')) return false;
    for (std::string line; std::getline(lines, line);) started.push_back(static_cast<std::uint32_t>(std::stoul(line)));
    return started.size() == 2;
  }));
  EXPECT_EQ(::getpgid(static_cast<pid_t>(started[0])), static_cast<pid_t>(sidecar));
  // Its session id is its own pid, so a signal to the sidecar's process group does not reach it.
  // The stop has to find this helper in another way than by the group.
  EXPECT_EQ(::getsid(static_cast<pid_t>(started[1])), static_cast<pid_t>(started[1]));
  for (std::uint32_t helper : started) EXPECT_TRUE(process_alive(helper));
  ASSERT_TRUE(stop("x").has_value());
  EXPECT_FALSE(process_alive(sidecar));
  for (std::uint32_t helper : started) EXPECT_FALSE(process_alive(helper)) << helper;
}

// Each run of a sidecar whose launch record names a temporary parent gets a folder of its own
// there as TMPDIR, gone however the run ends: the peer, started through a shell, notes its
// TMPDIR and leaves a file in it as the agent server leaves its library.
TEST_F(SidecarManagerTest, EachRunHasATemporaryFolderOfItsOwnThatGoesWhenTheRunEnds) {
  const fs::path parent = dir.path() / "temporary";
  fs::create_directories(parent);
  // The ways a run can end that must each remove the folder: a stop, a child that exits early, a
  // health wait that fails, and a child that lost its registration and was then killed.
  enum class End { Stopped, EndedBeforeHealthy, NeverHealthy, DroppedThenFoundDead };
  const struct {
    const char* name;
    std::vector<std::string> peer;
    End end;
  } cases[] = {
      {"stopped", {}, End::Stopped},
      {"ended before it was healthy", {"--exit", "3"}, End::EndedBeforeHealthy},
      {"never healthy", {"--status", "404"}, End::NeverHealthy},
      {"dropped, then found dead", {}, End::DroppedThenFoundDead},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The note lies outside the temporary parent, so it can still be read after a failed run has
    // taken its folder away. It is removed before each case, or the path from the previous run
    // would satisfy the wait below.
    const fs::path note = dir.path() / "tmpdir";
    fs::remove(note);
    const bool starts = c.end == End::Stopped || c.end == End::DroppedThenFoundDead;
    SidecarConfig config = peer_sidecar("x", testing::free_tcp_port(), c.peer);
    config.executable = "/bin/sh";
    // The script writes a file into the folder before it becomes the peer, so the folder is not
    // empty when the run ends and its removal has to take the contents along.
    config.args.insert(config.args.begin(),
                       {"-c", fmt::format("echo \"$TMPDIR\" > {}; : > \"$TMPDIR/.unpacked.so\"; exec /usr/bin/python3 \"$@\"",
                                          note.string()),
                        "sh"});
    config.temporary_parent = parent;
    if (!starts) config.startup_timeout = 1s;
    add(config);
    EXPECT_EQ(start("x").has_value(), starts);
    std::string noted;
    ASSERT_TRUE(testing::wait_until([&] {
      noted = testing::read_file(note);
      return noted.ends_with('\n');
    }));
    // Drops the newline that echo wrote, which would otherwise be part of the path.
    const fs::path folder = noted.substr(0, noted.size() - 1);
    EXPECT_EQ(folder.parent_path(), parent);
    // Looked at only where the start succeeded: in the other cases the run is already over and the
    // folder may be gone.
    if (starts) {
      EXPECT_TRUE(fs::exists(folder / ".unpacked.so"));
      // The mode must be exactly 0700, so other users can neither list nor enter the folder. The
      // mask leaves the setuid, setgid and sticky bits out of the comparison.
      EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    }
    if (c.end == End::Stopped) ASSERT_TRUE(stop("x").has_value());
    if (c.end == End::DroppedThenFoundDead) {
      const std::uint32_t old = *pid("x");
      // The replacement config names no temporary parent, so it adds no folder of its own. The
      // folder of the dropped run must still go once its process has been killed.
      add(peer_sidecar("x", testing::free_tcp_port(), {}));
      ASSERT_TRUE(testing::run(kill_process_tree(old), 30s).has_value());
    }
    // Polled because in the dropped case the kill is not a call on the manager, so the clean-up
    // may follow a little later.
    EXPECT_TRUE(testing::wait_until([&] { return !fs::exists(folder); })) << folder;
  }
  // The parent itself stays. That it is empty shows that no run left a second folder beside the
  // one it noted.
  EXPECT_TRUE(fs::is_empty(parent));
}

// Durations below a second stay in milliseconds, and longer ones are given in seconds with a
// fraction only where needed: 1500 ms becomes "1.5s", 1 s stays "1s".
TEST(CompactDurationTest, Forms) {
  EXPECT_EQ(compact_duration(30s), "30s");
  EXPECT_EQ(compact_duration(500ms), "500ms");
  EXPECT_EQ(compact_duration(1500ms), "1.5s");
  EXPECT_EQ(compact_duration(1s), "1s");
}

}  // namespace
}  // namespace quorvil::sidecars
