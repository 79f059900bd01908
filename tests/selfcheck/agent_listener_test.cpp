/*
 * Tests the agent listener check in two layers: the pure readers and text builders, then the whole
 * check against a shell script that plays the agent. Each full run works in its own root
 * directory, where the check leaves the version output, the installed guard and the listing of
 * listeners. The tests compare the error word, the report's flags and those files, which together
 * show how far a run got. Where a server was started, they also wait until every process it noted
 * is gone.
 */
#include "selfcheck/agent_listener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "sidecars/process_control.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(AgentListenerTest, TheVersionAndTheSessionIdAreReadExactly) {
  // Blanks around the version are ignored, but the length is bounded before they are cut: 6 + 121
  // = 127 bytes pass, while 6 + 122 = 128 fail although the same version would remain.
  struct Version {
    std::string output;
    bool expected;
  } versions[] = {
      {"1.2.27\n", true},          {"  1.2.27 \r\n", true},     {"v1.2.27\n", false},
      {"1.2.271\n", false},        {"1.2.2\n", false},          {"", false},
      {"1.2.27" + std::string(121, ' '), true},  // 127 bytes
      {"1.2.27" + std::string(122, ' '), false},
  };
  for (const auto& v : versions) EXPECT_EQ(is_expected_agent_version(v.output), v.expected) << "[" << v.output << "]";
  // The prefix must stand at the very start and may stand alone. The upper bound is again 127
  // bytes: 4 + 123 pass, 4 + 124 do not.
  struct Id {
    std::string id;
    bool expected;
  } ids[] = {
      {"ses_", true},  {"ses", false},  {"ses_" + std::string(123, 'a'), true},
      {"ses_" + std::string(124, 'a'), false},  {"sess_1", false},  {"abc_ses_1", false},
  };
  for (const auto& i : ids) EXPECT_EQ(is_agent_session_id(i.id), i.expected) << i.id.size() << " " << i.id;
}

TEST(AgentListenerTest, TheLoaderWrapsTheGuardAndTheConfigNamesIt) {
  // The path becomes a quoted JavaScript string, so its quotes must be escaped. The loader awaits
  // the guard before writing the marker, so the marker proves the guard's factory ran. With the
  // flag 'wx' the write fails if the marker already exists.
  EXPECT_EQ(standalone_loader_text("/r \"q\"/guard-factory-loaded"),
            "import { QuorvilFsGuard } from './quorvil-fs-guard.js';\n"
            "import { writeFile } from 'node:fs/promises';\n"
            "export const StandaloneGuard = async (ctx) => { const hooks = await QuorvilFsGuard(ctx); await "
            "writeFile(\"/r \\\"q\\\"/guard-factory-loaded\", 'loaded\\n', {flag:'wx'}); return hooks; };\n");
  // The byte 0xff can't occur in UTF-8, so there is no loader text for such a path.
  EXPECT_EQ(standalone_loader_text(std::string("/r/\xff")), std::nullopt);
  EXPECT_EQ(standalone_agent_config("file:///r/a%20b/standalone-loader.js"),
            R"({"autoupdate":false,"plugin":["file:///r/a%20b/standalone-loader.js"],"snapshot":false})");
}

// A stand-in agent: "--version" prints the expected version; "serve ..." runs the sidecar
// peer with `peer_options`, which notes its listening processes in <root>/pids.
class FakeAgentTest : public ::testing::Test {
 protected:
  // The version branch exits before the peer is reached. Otherwise exec replaces the shell, so the
  // process the check started is the peer itself and not a parent of it. The mode is set because a
  // file written through a stream is not executable.
  fs::path agent_with(const std::string& peer_options) {
    const fs::path agent = dir / "agent";
    std::ofstream(agent) << "#!/bin/sh\n"
                            "if [ \"$1\" = --version ]; then echo 1.2.27; exit 0; fi\n"
                            "exec /usr/bin/python3 " QUORVIL_TEST_DIR "/peers/sidecar_peer.py \"$@\" --pid-file "
                         << (root / "pids").native() << " " << peer_options << "\n";
    ::chmod(agent.c_str(), 0755);
    return agent;
  }

  fs::path guard() {
    const fs::path guard = dir / "quorvil-fs-guard.js";
    std::ofstream(guard) << "export const QuorvilFsGuard = async () => ({});\n";
    return guard;
  }

  // Turns the outcome round: nullopt means the check succeeded, otherwise the error word is
  // returned for a direct comparison.
  std::optional<std::string> check(const fs::path& agent, AgentListenerLimits limits = {}) {
    auto checked = testing::run(check_agent_listener(root, agent, guard(), report, core::Runtime::global(), limits),
                                120s);
    if (checked) return std::nullopt;
    return checked.error().message;
  }

  // Every process the peer noted ends: the server is reaped by the check, the others die of
  // the signal to its group a moment later.
  void expect_no_process_left() {
    std::ifstream in(root / "pids");
    for (std::uint32_t pid = 0; in >> pid;) {
      EXPECT_TRUE(testing::wait_until([&] { return !sidecars::process_alive(pid); }, 60s)) << pid;
    }
  }

  testing::TempDir dir;
  // Must stay declared after dir, since members are initialised in declaration order and this one
  // uses dir.
  fs::path root = dir / "root";
  RuntimeReport report;

  void SetUp() override { fs::create_directories(root); }
};

TEST_F(FakeAgentTest, AServerNeverReadyTimesOutAndIsStopped) {
  AgentListenerLimits limits;
  // At most about 15 looks, 300 / 20, so the timeout comes quickly. The peer does answer, but with
  // 503 each time, which does not count as ready.
  limits.readiness = 300ms;
  limits.readiness_poll = 20ms;
  EXPECT_EQ(check(agent_with("--status 503"), limits), "opencode_start_timeout");
  EXPECT_TRUE(report.opencode_version_matches);
  EXPECT_TRUE(report.guard_installed_matches);
  // The flags mark the order of the steps: version and guard were done before the wait, ownership
  // was not established, and the server is stopped on the failing path too.
  EXPECT_FALSE(report.opencode_listener_owned);
  EXPECT_TRUE(report.opencode_stopped);
  EXPECT_EQ(testing::read_file(root / "opencode-version"), "1.2.27\n");
  EXPECT_EQ(testing::read_file(root / "config/opencode/plugin/quorvil-fs-guard.js"), testing::read_file(dir / "quorvil-fs-guard.js"));
  expect_no_process_left();
}

TEST_F(FakeAgentTest, ASecondListenerOnThePortIsRefusedAndBothAreStopped) {
  EXPECT_EQ(check(agent_with("--second-listener")), "opencode_listener_not_owned");
  EXPECT_FALSE(report.opencode_listener_owned);
  EXPECT_FALSE(report.opencode_session_created);
  EXPECT_TRUE(report.opencode_stopped);
  // Nothing on the error side and two lines in the output show that the listing itself worked, and
  // that the refusal is due to the second listener.
  EXPECT_EQ(testing::read_file(root / "listener-error"), "");
  std::ifstream listed(root / "listener-output");
  int lines = 0;
  for (std::string line; std::getline(listed, line);) ++lines;
  EXPECT_EQ(lines, 2);
  expect_no_process_left();
}

TEST_F(FakeAgentTest, AWrongVersionStartsNoServer) {
  const fs::path agent = dir / "agent";
  std::ofstream(agent) << "#!/bin/sh\necho v1.2.27\n";
  ::chmod(agent.c_str(), 0755);
  EXPECT_EQ(check(agent), "opencode_version_mismatch");
  EXPECT_FALSE(report.opencode_version_matches);
  // The version is compared before anything is installed, so a mismatch leaves no config
  // directory.
  EXPECT_FALSE(fs::exists(root / "config"));
  // A second run finds the version file there and refuses to replace it.
  EXPECT_EQ(check(agent), "version_file_failed");
}

}  // namespace
}  // namespace quorvil::selfcheck
