// Listener inspection through lsof (its output table through a stand-in lsof on PATH; the
// rest with the real one), the opencode, owner and parent tests, the tree kill with its grace
// period, the empty database clean-up and the shutdown's sweep of a port.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/process.h"
#include "sidecars/process_control.h"
#include "sidecars/runtime_discovery.h"
#include "support/log_capture.h"
#include "support/net_helpers.h"
#include "support/orphan_process.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::sidecars {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The stand-in sidecar on `port`, waited for until it listens.
core::ChildProcess listening_peer(std::uint16_t port, std::vector<std::string> extra = {}) {
  core::SpawnOptions options;
  options.argv = {"/usr/bin/python3", std::string(QUORVIL_TEST_DIR) + "/peers/sidecar_peer.py", "--port",
                  std::to_string(port)};
  options.argv.insert(options.argv.end(), extra.begin(), extra.end());
  auto child = core::ChildProcess::spawn(options);
  // Thrown and not asserted, because gtest's ASSERT macros work only in functions that return
  // void.
  if (!child) throw std::runtime_error(child.error().message);
  const auto pid = static_cast<std::uint32_t>(child->pid());
  // Readiness is asked through the listing under test, so the real lsof must be on PATH here.
  // Looking for the child's own pid keeps another listener on the port from passing for it. A
  // timeout marks the test failed but still returns the peer.
  EXPECT_TRUE(testing::wait_until(
      [&] {
        auto listeners = testing::run(list_port_listeners(port));
        return listeners && std::ranges::find(*listeners, pid) != listeners->end();
      },
      30s));
  // Moved out of the result, so the caller owns the process from here on.
  return std::move(*child);
}

TEST(PortListenersTest, LsofOutputTable) {
  testing::TempDir dir;
  // The script needs nothing but the shell's built-ins, as PATH will hold only its own folder. Its
  // printf '%b' expands the escapes, which is why the cases below write a doubled backslash.
  testing::write_file(dir.path() / "lsof",
                      "#!/bin/sh\nprintf '%b' \"$FAKE_LSOF_OUT\"\nprintf '%b' \"$FAKE_LSOF_ERR\" >&2\nexit $FAKE_LSOF_STATUS\n");
  ::chmod((dir.path() / "lsof").c_str(), 0755);
  testing::ScopedEnv env;
  env.set("PATH", dir.path().string());

  struct Case {
    std::string out;
    std::string err;
    int status;
    // Either the pids expected or the message of the error expected.
    std::variant<std::vector<std::uint32_t>, std::string> expected;
  };
  // Pids come back sorted and without duplicates: 12, 7, 12 gives 7, 12. Blank lines are skipped,
  // and spaces and one leading plus are accepted. Status 1 with blank output means no listener,
  // but with a pid it is a failure. Any text on stderr in these cases refuses the listing even at
  // status 0. 4294967295 is the last value that fits a u32, and \0377 is the byte 0xFF, which no
  // UTF-8 text contains.
  const Case cases[] = {
      {"12\\n7\\n12\\n\\n", "", 0, std::vector<std::uint32_t>{7, 12}},
      {" +42 \\n", "", 0, std::vector<std::uint32_t>{42}},
      {"", "", 1, std::vector<std::uint32_t>{}},
      {"  \\n", "", 1, std::vector<std::uint32_t>{}},
      {"5\\n", "", 1, "lsof listener inspection failed"},
      {"", "", 2, "lsof listener inspection failed"},
      {"0\\n", "", 0, "Invalid lsof listener PID"},
      {"12a\\n", "", 0, "Invalid lsof listener PID"},
      {"++3\\n", "", 0, "Invalid lsof listener PID"},
      {"4294967296\\n", "", 0, "Invalid lsof listener PID"},
      {"4294967295\\n", "", 0, std::vector<std::uint32_t>{4294967295u}},
      {"12\\n", "warning\\n", 0, "lsof listener inspection reported an error"},
      {"\\0377\\n", "", 0, "Invalid lsof listener output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out + " / " + std::to_string(c.status));
    env.set("FAKE_LSOF_OUT", c.out).set("FAKE_LSOF_ERR", c.err).set("FAKE_LSOF_STATUS", std::to_string(c.status));
    auto listed = testing::run(list_port_listeners(4096));
    if (const auto* pids = std::get_if<std::vector<std::uint32_t>>(&c.expected)) {
      ASSERT_TRUE(listed) << listed.error().message;
      EXPECT_EQ(*listed, *pids);
    } else {
      ASSERT_FALSE(listed);
      EXPECT_EQ(listed.error().message, std::get<std::string>(c.expected));
    }
  }
  // A folder that does not exist leaves no lsof to be found, which must be told apart from a port
  // without listeners.
  env.set("PATH", (dir.path() / "none").string());
  auto missing = testing::run(list_port_listeners(4096));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "program not found: lsof");
}

TEST(ProcessControlTest, OpencodeAndOwnerTests) {
  const std::uint16_t port = testing::free_tcp_port();
  // Mixed case and a suffix, so the test for the name has to ignore case and accept more text
  // around it. The plain peer runs the same script without the name.
  auto named = listening_peer(port, {"--name", "OpenCode-peer"});
  auto plain = listening_peer(testing::free_tcp_port());
  const auto named_pid = static_cast<std::uint32_t>(named.pid());
  EXPECT_TRUE(testing::run(is_opencode_process(named_pid)));
  EXPECT_FALSE(testing::run(is_opencode_process(static_cast<std::uint32_t>(plain.pid()))));
  EXPECT_TRUE(owned_by_this_user(named_pid));
  EXPECT_TRUE(testing::run(is_own_opencode_process(named_pid)));
  // 0x7ffffffe lies above the highest pid Linux gives out, so it stands for a process that does
  // not exist; the answer is a plain no.
  EXPECT_FALSE(testing::run(is_opencode_process(0x7ffffffe)));

  // Only root can start a process as another user. The checks above have run by then, even where
  // the rest is skipped.
  if (::getuid() != 0) GTEST_SKIP() << "another user's process needs root to start";
  core::SpawnOptions options;
  options.argv = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "/usr/bin/python3",
                  std::string(QUORVIL_TEST_DIR) + "/peers/sidecar_peer.py", "--port",
                  std::to_string(testing::free_tcp_port()), "--name", "opencode-other"};
  auto foreign = core::ChildProcess::spawn(options);
  ASSERT_TRUE(foreign) << foreign.error().message;
  const auto foreign_pid = static_cast<std::uint32_t>(foreign->pid());
  // Started without listening_peer, so nothing has waited for it yet.
  ASSERT_TRUE(testing::wait_until([&] { return testing::run(is_opencode_process(foreign_pid)); }));
  EXPECT_FALSE(owned_by_this_user(foreign_pid));
  // The name matches, as just waited for, so the no here comes from the owner alone.
  EXPECT_FALSE(testing::run(is_own_opencode_process(foreign_pid)));
}

TEST(ProcessControlTest, TreeKillEndsAProcessWithinTheGraceOrKillsIt) {
  struct Case {
    std::vector<std::string> peer;
    bool ignores_term;
    std::chrono::milliseconds grace;  // ample for the one that ends: no race with the kill
  };
  // The first peer ends on SIGTERM well within its 60 s, the second ignores it and is killed once
  // 500 ms are over. The limit of 90 s on the run stays above the longer grace.
  for (const Case& c : {Case{{}, false, 60s}, Case{{"--ignore-term"}, true, 500ms}}) {
    SCOPED_TRACE(c.ignores_term);
    auto child = listening_peer(testing::free_tcp_port(), c.peer);
    const auto pid = static_cast<std::uint32_t>(child.pid());
    ASSERT_TRUE(testing::run(kill_process_tree(pid, c.grace), 90s).has_value());
    EXPECT_FALSE(process_alive(pid));
    auto status = child.wait();
    // The signal tells which way the process ended, which its being gone does not.
    EXPECT_EQ(status.signal, c.ignores_term ? SIGKILL : SIGTERM);
  }
  // A process that is gone already.
  auto gone = core::ChildProcess::spawn({.argv = {"true"}});
  ASSERT_TRUE(gone);
  const auto gone_pid = static_cast<std::uint32_t>(gone->pid());
  // Waiting reaps the child, so its pid no longer names even a zombie. Ending a process that is
  // gone counts as success.
  gone->wait();
  EXPECT_TRUE(testing::run(kill_process_tree(gone_pid), 30s).has_value());
}

TEST(ProcessControlTest, EmptyDatabaseRemovedWithCompanions) {
  testing::TempDir dir;
  testing::LogCapture log;
  const fs::path db = dir.path() / "opencode.db";
  testing::write_file(db, "");
  testing::write_file(dir.path() / "opencode.db-wal", "w");
  testing::write_file(dir.path() / "opencode.db-shm", "s");
  // The size of the database alone decides: the companions hold a byte each and go with it all the
  // same.
  remove_empty_opencode_db(db);
  EXPECT_FALSE(fs::exists(db));
  EXPECT_FALSE(fs::exists(dir.path() / "opencode.db-wal"));
  EXPECT_FALSE(fs::exists(dir.path() / "opencode.db-shm"));
  EXPECT_TRUE(log.contains("Removed 0-byte opencode.db left by a failed migration: " + db.string()));

  // One byte is enough for the file to be kept.
  testing::write_file(db, "x");
  remove_empty_opencode_db(db);
  EXPECT_TRUE(fs::exists(db));
  // A path with no file must be passed over without an exception, which would fail the test.
  remove_empty_opencode_db(dir.path() / "missing.db");
}

// The stand-in sidecar on `port` named opencode, no child of this program, as another
// program's server is; waited for until it listens.
testing::OrphanProcess orphaned_opencode_peer(std::uint16_t port) {
  testing::OrphanProcess peer({.argv = {"/usr/bin/python3", std::string(QUORVIL_TEST_DIR) + "/peers/sidecar_peer.py",
                                        "--port", std::to_string(port), "--name", "opencode"}});
  // The same wait as in listening_peer, with the pid that the orphan's holder reports, as this
  // program is not the parent.
  EXPECT_TRUE(testing::wait_until(
      [&] {
        auto listeners = testing::run(list_port_listeners(port));
        return listeners && std::ranges::find(*listeners, peer.pid()) != listeners->end();
      },
      30s));
  return peer;
}

TEST(ProcessControlTest, ChildOfThisProcess) {
  auto child = listening_peer(testing::free_tcp_port());
  EXPECT_TRUE(child_of_this_process(static_cast<std::uint32_t>(child.pid())));
  // Neither the program itself nor its own parent counts as a child, and a pid without a process
  // gives no.
  EXPECT_FALSE(child_of_this_process(static_cast<std::uint32_t>(::getpid())));
  EXPECT_FALSE(child_of_this_process(static_cast<std::uint32_t>(::getppid())));
  EXPECT_FALSE(child_of_this_process(0x7ffffffe));
  child.terminate(5s);
  // A child that runs behind its keeper is still this program's own. What a child of its own
  // starts is not.
  testing::TempDir dir;
  const fs::path noted = dir.path() / "helper";
  // The shell starts a helper in the background, notes its pid from $! and then becomes the second
  // sleep through exec. That gives a child of this program and, below it, a process that the child
  // started.
  auto kept = core::ChildProcess::spawn(
      {.argv = {"/bin/sh", "-c", fmt::format("sleep 600 & echo $! > {}; exec sleep 600", noted.string())},
       .end_with_parent = true,
       .keeper = find_keeper_program()});
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_TRUE(child_of_this_process(static_cast<std::uint32_t>(kept->pid())));
  // The newline is the last thing echo writes, so a file that ends with it holds the whole number
  // and not a part of it.
  ASSERT_TRUE(testing::wait_until([&] { return testing::read_file(noted).ends_with('\n'); }));
  const auto helper = static_cast<std::uint32_t>(std::stoul(testing::read_file(noted)));
  // The helper must be alive for the next check to mean anything: a dead pid would get the same
  // no.
  EXPECT_TRUE(process_alive(helper));
  EXPECT_FALSE(child_of_this_process(helper));
}

TEST(ProcessControlTest, ShutdownSweepEndsOnlyThisProgramsOwnOpencode) {
  const std::uint16_t port = testing::free_tcp_port();
  // A child of this program without the name opencode: being started here is not enough for the
  // sweep to end it.
  auto stranger = listening_peer(port);
  testing::run(terminate_port_listeners(port), 60s);
  EXPECT_TRUE(process_alive(static_cast<std::uint32_t>(stranger.pid())));
  stranger.terminate(5s);

  // Another program's opencode of this user on the port is left alone.
  const std::uint16_t foreign_port = testing::free_tcp_port();
  const testing::OrphanProcess foreign = orphaned_opencode_peer(foreign_port);
  // By name and user this one would qualify. Having another parent is what sets it apart from the
  // agent at the end, which is ended.
  EXPECT_TRUE(testing::run(is_own_opencode_process(foreign.pid())));
  EXPECT_FALSE(child_of_this_process(foreign.pid()));
  testing::run(terminate_port_listeners(foreign_port), 60s);
  EXPECT_TRUE(process_alive(foreign.pid()));
  // Nor is it ended by a tree kill.
  auto refused = testing::run(kill_process_tree(foreign.pid(), 100ms), 60s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, fmt::format("process {} was not started by this program", foreign.pid()));
  EXPECT_TRUE(process_alive(foreign.pid()));

  const std::uint16_t other = testing::free_tcp_port();
  // Both conditions hold here, a child of this program and the name opencode, so this is the one
  // listener of the three that the sweep ends.
  auto agent = listening_peer(other, {"--name", "opencode"});
  testing::run(terminate_port_listeners(other), 60s);
  EXPECT_FALSE(process_alive(static_cast<std::uint32_t>(agent.pid())));
}

}  // namespace
}  // namespace quorvil::sidecars
