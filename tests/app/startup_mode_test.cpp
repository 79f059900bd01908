/*
 * Checks how the command line chooses a start mode and which guards the auxiliary modes apply. The
 * mode choice, the environment rules and the root check are called as plain functions inside the
 * test process. The other tests launch the built program at QUORVIL_BINARY, because an exit status
 * and a descriptor table belong to a real process. Tests that need files make their own temporary
 * directory, so none depends on another having run.
 */
#include "app/startup_mode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>

#include <fstream>

#include <fmt/format.h>

#include "core/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::app {
namespace {

using namespace std::chrono_literals;

TEST(StartupModeTest, FirstArgumentPicksTheMode) {
  struct Case {
    std::vector<std::string> args;
    StartupMode mode;
  };
  // Matching is exact, case-sensitive and looks at the first argument only: the replay flag in
  // upper case, or behind "x", still gives Application. What follows a matched flag does not
  // change the mode.
  const Case cases[] = {
      {{}, StartupMode::Application},
      {{"--help"}, StartupMode::Application},
      {{"--QUORVIL-TEAMS-REPLAY"}, StartupMode::Application},
      {{"x", "--quorvil-teams-replay"}, StartupMode::Application},
      {{"--quorvil-teams-replay", "x"}, StartupMode::TeamsReplay},
      {{"--quorvil-teams-reader-v1"}, StartupMode::TeamsReader},
      {{"--standalone-capture-recovery-readback", "/r"}, StartupMode::CaptureRecoveryReadback},
      {{"--standalone-native-import-parser"}, StartupMode::NativeImportParser},
      {{"--standalone-ui-check", "/r", "recording-ui"}, StartupMode::UiCheck},
      {{"--standalone-feature-check"}, StartupMode::FeatureCheck},
      {{"--standalone-runtime-check", "/r", "check"}, StartupMode::RuntimeCheck},
  };
  for (const auto& c : cases) EXPECT_EQ(select_startup_mode(c.args), c.mode) << ::testing::PrintToString(c.args);
}

TEST(StartupModeTest, CleanEnvironmentRulesFollowTheTable) {
  using M = StartupMode;
  struct Case {
    std::string name;
    // The modes that must refuse a process holding this variable; an empty list means each of the
    // five accepts it.
    std::vector<M> refused_by;
  };
  const std::vector<M> all = {M::CaptureRecoveryReadback, M::NativeImportParser, M::UiCheck, M::FeatureCheck,
                              M::RuntimeCheck};
  // "QUORVIL_" alone is refused, so that rule is a prefix match, and it is case-sensitive. The
  // Python names match whole, since PYTHONPATHX passes, and LD_BIND_NOW shows that LD_ is no
  // prefix rule. The runtime check tolerates the OPENAI_ names listed here; the readback and the
  // UI check tolerate VIRTUAL_ENV and CONDA_PREFIX.
  const Case cases[] = {
      {"QUORVIL_", all},
      {"QUORVIL_DATA_DIR", all},
      {"OPENCODE_CONFIG", all},
      {"DYLD_LIBRARY_PATH", all},
      {"LD_PRELOAD", all},
      {"LD_LIBRARY_PATH", all},
      {"LD_AUDIT", all},
      {"LD_BIND_NOW", {}},
      {"PYTHONPATH", all},
      {"PYTHONHOME", all},
      {"OPENAI_API_KEY", {M::CaptureRecoveryReadback, M::NativeImportParser, M::UiCheck, M::FeatureCheck}},
      {"OPENAI_BASE_URL", {M::CaptureRecoveryReadback, M::NativeImportParser, M::UiCheck, M::FeatureCheck}},
      {"VIRTUAL_ENV", {M::NativeImportParser, M::FeatureCheck, M::RuntimeCheck}},
      {"CONDA_PREFIX", {M::NativeImportParser, M::FeatureCheck, M::RuntimeCheck}},
      {"PYTHONPATHX", {}},
      {"quorvil_data_dir", {}},
      {"HOME", {}},
  };
  for (const auto& c : cases) {
    for (auto mode : all) {
      bool expected = std::find(c.refused_by.begin(), c.refused_by.end(), mode) != c.refused_by.end();
      // PATH comes first, so the refused name has to be found behind an accepted one, and the rows
      // with an empty list also prove that PATH itself is accepted.
      std::vector<std::string> names = {"PATH", c.name};
      EXPECT_EQ(refused_environment_variable(mode, names).has_value(), expected)
          << c.name << " mode " << static_cast<int>(mode);
    }
  }
  // The byte FF cannot occur in UTF-8. The name is still refused by its prefix, and is returned
  // with that byte replaced by U+FFFD, which is EF BF BD in UTF-8.
  std::vector<std::string> invalid = {"QUORVIL_\xFF"};
  EXPECT_EQ(refused_environment_variable(M::UiCheck, invalid), "QUORVIL_\xEF\xBF\xBD");
  // The ordinary application start has no such rule, even for the QUORVIL_ prefix.
  EXPECT_EQ(refused_environment_variable(M::Application, std::vector<std::string>{"QUORVIL_X"}), std::nullopt);
}

TEST(StartupModeTest, RootsMustBeCanonicalMarkedDirectories) {
  testing::TempDir dir;
  auto root = dir / "root";
  std::filesystem::create_directories(root);
  EXPECT_FALSE(is_canonical_marked_root(root.string()));  // no marker yet
  testing::write_file(root / ".quorvil-standalone-ui-v1", "quorvil-disposable-standalone-ui-v1\n");
  EXPECT_TRUE(is_canonical_marked_root(root.string()));
  // The trailing slash and the ".." spelling below lead to the same marked directory, yet are
  // refused: the text itself must already be the canonical path.
  EXPECT_FALSE(is_canonical_marked_root(root.string() + "/"));
  EXPECT_FALSE(is_canonical_marked_root((dir / "root/../root").string()));
  EXPECT_FALSE(is_canonical_marked_root("relative/root"));
  // The marker can be reached through the link, so it is the canonical-path rule that must turn
  // this one down.
  std::filesystem::create_directory_symlink(root, dir / "link");
  EXPECT_FALSE(is_canonical_marked_root((dir / "link").string()));
}

// The flags run as the real executable: each mode ends the process with its status.
TEST(StartupModeTest, AuxiliaryModesEndWithTheirStatus) {
  testing::TempDir dir;
  auto root = dir / "root";
  std::filesystem::create_directories(root);
  // The root carries the marker, so the cases that pass it do not end with status 1 for want of
  // one.
  testing::write_file(root / ".quorvil-standalone-ui-v1", "quorvil-disposable-standalone-ui-v1\n");
  ::chmod(root.c_str(), 0700);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    int status;
    std::string stderr_text;
  };
  const Case cases[] = {
      {{"--quorvil-teams-replay", "x"}, {}, 2, ""},
      {{"--quorvil-teams-replay"}, {}, 2, ""},
      {{"--quorvil-teams-reader-v1", "extra"}, {}, 2, ""},
      {{"--standalone-native-import-parser", "a", "b"}, {}, 1, ""},
      {{"--standalone-native-import-parser"}, {}, 1, ""},
      {{"--standalone-capture-recovery-readback", "relative"}, {}, 1, ""},
      {{"--standalone-capture-recovery-readback", root.string()}, {{"PYTHONPATH", "/x"}}, 1, ""},
      {{"--standalone-capture-recovery-readback", root.string()}, {{"LD_PRELOAD", ""}}, 1, ""},
      {{"--standalone-capture-recovery-readback", root.string()}, {{"LD_LIBRARY_PATH", "/nonexistent"}}, 1, ""},
      // The build tree's program is no installed copy.
      {{"--standalone-capture-recovery-readback", root.string()}, {}, 1, ""},
      {{"--standalone-ui-check", root.string()}, {{"PYTHONPATH", "/x"}}, 1,
       "standalone-ui: clean_environment_required\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {QUORVIL_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto env = c.env;
    // Added to every case, so anything the program looks up below HOME lands in the temporary
    // directory.
    env.emplace_back("HOME", dir.path().string());
    auto out = core::run_process({.argv = argv, .env = env}, 20s);
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(out->status.code, c.status) << c.args[0];
    EXPECT_EQ(out->out, "") << c.args[0];
    // An empty stderr_text means that the row makes no statement about stderr, not that stderr
    // must be empty.
    if (!c.stderr_text.empty()) {
      EXPECT_EQ(out->err, c.stderr_text);
    }
  }
}

// Whether descriptor `fd` of process `pid` is marked close-on-exec, as its fdinfo tells.
bool closes_on_exec_in(pid_t pid, int fd) {
  std::ifstream info(fmt::format("/proc/{}/fdinfo/{}", pid, fd));
  for (std::string line; std::getline(info, line);) {
    // The kernel prints the flags in octal after "flags:", and stoul skips the whitespace in
    // between. Where O_CLOEXEC is octal 02000000, as on x86, "02100000" has the bit set and gives
    // true, while "0100000" gives false.
    if (line.starts_with("flags:")) return (std::stoul(line.substr(6), nullptr, 8) & O_CLOEXEC) != 0;
  }
  // Also reached when the fdinfo file cannot be opened, because the process is gone or the
  // descriptor is not open there. False therefore does not prove that the descriptor exists.
  return false;
}

// What the program is launched holding beyond the standard streams (here a pipe a shell left
// open at 5) stays its own: no program it or a library starts inherits it.
TEST(StartupModeTest, WhatTheProgramIsLaunchedHoldingIsClosedOnExec) {
  // The reader mode waits on its input; the shell leaves 5 open across its exec of the program.
  auto child = core::ChildProcess::spawn(
      {.argv = {"/bin/sh", "-c", "exec 5<&0; exec \"$0\" --quorvil-teams-reader-v1", QUORVIL_BINARY},
       .env = {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvil-test-bus"},
               {"AT_SPI_BUS_ADDRESS", std::nullopt},
               {"DISPLAY", std::nullopt},
               {"WAYLAND_DISPLAY", std::nullopt}},
       .pipe_stdin = true,
       .null_stdio = true});
  ASSERT_TRUE(child) << child.error().message;
  // The shell's exec keeps the pid, so this link names the shell first and the program afterwards.
  const std::string exe = fmt::format("/proc/{}/exe", child->pid());
  const auto program = std::filesystem::canonical(QUORVIL_BINARY);
  // Both the exec and the marking happen some time after the spawn returns, hence the polling.
  // Comparing the link first keeps the shell's own descriptors from being taken for the program's.
  EXPECT_TRUE(testing::wait_until([&] {
    std::error_code ec;
    return std::filesystem::read_symlink(exe, ec) == program &&
           closes_on_exec_in(child->pid(), 5);
  })) << "descriptor 5 is not marked close-on-exec";
  // Descriptor 5 is a duplicate of 0, but close-on-exec belongs to the descriptor and not to the
  // open pipe, so the two can differ: standard input must stay inheritable.
  EXPECT_FALSE(closes_on_exec_in(child->pid(), 0));
  // The reader mode waits for input, so the pipe has to reach its end before the wait below can
  // return.
  child->close_stdin();
  EXPECT_EQ(child->wait().code, 0);
}

}  // namespace
}  // namespace quorvil::app
