// The read-only readback child as the interruption case starts it, from the installed copy:
// this test plays its parent (the meeting made by the program's writers, the probe written
// with this process's id) and reads its exit status and its one line. It runs under the
// self-check runner (run_check.py recovery-readback), which installs the copy and names it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "core/process.h"
#include "core/sha256.h"
#include "selfcheck/check_primitives.h"
#include "selfcheck/reliability/recovery_artifacts.h"
#include "selfcheck/reliability/recovery_history.h"
#include "sealed_case/ui_check_root_marker.h"
#include "support/interrupted_meeting.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Starts the installed program as a child process, once for each row of a table, and checks its
// exit status, its output and that the meeting's folder stays as it was. A row says how the start
// departs from the accepted one: by an environment variable, the root folder, the program's path
// or the number of arguments. For each row a new meeting is made and a probe written with this
// process's id, then a snapshot is taken and the child is run. Accepted rows go on to a second
// child that is killed, and refused rows end after the first.
std::optional<fs::path> given(const char* variable) {
  const char* value = std::getenv(variable);
  if (!value || !*value) return std::nullopt;
  return fs::path(value);
}

// Private is the root as the meeting's maker leaves it. The others change its mode, its marker,
// the path by which it is named or the folder it lies in.
enum class RootShape { Private, Shared, Linked, Unmarked, Relative, InsideCopy, InsideCheckout };
// Each value but the last names another executable file. ThroughShell runs the installed one, but
// with a shell between it and this process.
enum class Program { Copy, BuildTree, Renamed, OutsideCopy, ThroughShell };

struct Row {
  const char* name;
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  RootShape shape;
  Program program;
  int status;
  // Counts what follows the program's name: 1 is the mode alone, 2 adds the root and 3 a surplus
  // word.
  int arguments = 2;
};

TEST(RecoveryReadbackCopyTest, TheInstalledChildConfirmsTheMeetingAndRefusesEverythingElse) {
  const auto program = given("QUORVIL_TEST_INSTALLED_PROGRAM");
  const auto roots = given("QUORVIL_TEST_ROOTS");
  if (!program || !roots) GTEST_SKIP() << "run by run_check.py recovery-readback";
  // Two levels up from the program, so bin/quorvil inside the copy leads to the copy's own folder.
  const fs::path copy = program->parent_path().parent_path();
  // Two more places for the program: renamed beside it, and outside any copy.
  testing::TempDir places(*roots);
  fs::create_directories(places.path() / "loose" / "bin");
  // A hard link is the same file under another name, so its content cannot be what gets it
  // refused. It needs both names on one file system, so the roots folder must share that of the
  // installed program.
  fs::create_hard_link(*program, places.path() / "loose" / "bin" / "quorvil");
  fs::create_directories(places.path() / "renamed" / "bin");
  // This place has a share/quorvil folder beside bin, which the loose one lacks, so here the file
  // name is the thing that differs.
  fs::create_directories(places.path() / "renamed" / "share" / "quorvil");
  fs::create_hard_link(*program, places.path() / "renamed" / "bin" / "quorvil-readback");

  // The environment rows show where the line runs: OPENCODE is let through and OPENCODE_X is not.
  // LD_PRELOAD is refused even with an empty value, so its presence is enough.
  const Row rows[] = {
      {"the interruption case's start", {}, RootShape::Private, Program::Copy, 0},
      {"OPENCODE without underscore", {{"OPENCODE", "1"}}, RootShape::Private, Program::Copy, 0},
      {"three arguments", {}, RootShape::Private, Program::Copy, 1, 3},
      {"the mode alone", {}, RootShape::Private, Program::Copy, 1, 1},
      {"OPENCODE_X", {{"OPENCODE_X", "1"}}, RootShape::Private, Program::Copy, 1},
      {"DYLD_INSERT_LIBRARIES", {{"DYLD_INSERT_LIBRARIES", "x"}}, RootShape::Private, Program::Copy, 1},
      {"PYTHONHOME", {{"PYTHONHOME", "/x"}}, RootShape::Private, Program::Copy, 1},
      {"LD_PRELOAD", {{"LD_PRELOAD", ""}}, RootShape::Private, Program::Copy, 1},
      {"LD_LIBRARY_PATH", {{"LD_LIBRARY_PATH", "/nonexistent"}}, RootShape::Private, Program::Copy, 1},
      {"a relative root", {}, RootShape::Relative, Program::Copy, 1},
      {"a root through a link", {}, RootShape::Linked, Program::Copy, 1},
      {"an unmarked root", {}, RootShape::Unmarked, Program::Copy, 1},
      {"a root open to others", {}, RootShape::Shared, Program::Copy, 1},
      {"a root inside the copy", {}, RootShape::InsideCopy, Program::Copy, 1},
      {"a root inside the checkout", {}, RootShape::InsideCheckout, Program::Copy, 1},
      {"the build tree's program", {}, RootShape::Private, Program::BuildTree, 1},
      {"another file name", {}, RootShape::Private, Program::Renamed, 1},
      {"outside a copy", {}, RootShape::Private, Program::OutsideCopy, 1},
      {"started from a shell", {}, RootShape::Private, Program::ThroughShell, 1},
  };
  for (const Row& row : rows) {
    const fs::path parent = row.shape == RootShape::InsideCopy       ? copy
                            : row.shape == RootShape::InsideCheckout ? fs::path(QUORVIL_BUILD_DIR)
                                                                     : places.path();
    testing::TempDir dir(parent);
    // Resolved first, so that a link somewhere above the temporary folder cannot spoil the rows
    // that expect a plain path.
    const fs::path root = fs::canonical(dir.path()) / "root";
    // The child compares its parent with the probe, so the id has to be that of this process and
    // not a fixed number.
    auto made = testing::make_interrupted_meeting(root, static_cast<std::uint32_t>(::getpid()));
    const std::string probe = serialize_recovery_probe(made.probe);
    ASSERT_TRUE(write_fresh_private_file(root / std::string(feature::kRecoveryProbeFile), probe));
    std::string root_argument = root.string();
    if (row.shape == RootShape::Shared) ::chmod(root.c_str(), 0755);
    if (row.shape == RootShape::Unmarked) fs::remove(root / std::string(sealed_case::kStandaloneUiMarker));
    // The child's working folder is the root's parent, so "root" would lead to the right place. It
    // is refused for being relative, not for being missing.
    if (row.shape == RootShape::Relative) root_argument = "root";
    if (row.shape == RootShape::Linked) {
      // The alias stands beside the root and its own path is resolved, so the last component is
      // the one link on the way.
      fs::create_directory_symlink(root, dir.path() / "alias");
      root_argument = (fs::canonical(dir.path()) / "alias").string();
    }
    fs::path executable = *program;
    if (row.program == Program::BuildTree) executable = QUORVIL_BINARY;
    if (row.program == Program::Renamed) executable = places.path() / "renamed" / "bin" / "quorvil-readback";
    if (row.program == Program::OutsideCopy) executable = places.path() / "loose" / "bin" / "quorvil";
    std::vector<std::string> argv = {executable.string(), "--standalone-capture-recovery-readback"};
    if (row.arguments >= 2) argv.push_back(root_argument);
    if (row.arguments >= 3) argv.push_back("extra");
    // The shell becomes the child's parent, so the id in the probe no longer fits. The exit after
    // the command keeps the shell from replacing itself with the program, which would make this
    // process the parent again. The root is read from argv[2], so a row of this kind needs two
    // arguments.
    if (row.program == Program::ThroughShell) argv = {"/bin/sh", "-c", "\"$0\" \"$1\" \"$2\"; exit $?", argv[0], argv[1], argv[2]};
    auto env = row.env;
    // The environment is cleared for the child, so it sees these two variables and those of the
    // row, and nothing that this test inherited.
    env.emplace_back("HOME", (root / "home").string());
    env.emplace_back("PATH", "/usr/bin:/bin:/usr/sbin:/sbin");
    // Taken after the row's changes to the root, so that they do not count as the child's.
    const auto before = snapshot_recovery_files(root, made.probe);
    ASSERT_TRUE(before) << before.error().message;
    auto out = core::run_process({.argv = argv, .cwd = root.parent_path(), .env = env, .clear_env = true}, 15s);
    ASSERT_TRUE(out) << row.name << ": " << out.error().message;
    EXPECT_EQ(out->status.code, row.status) << row.name;
    // A refused start must print nothing on standard output. It skips the killed child too, as
    // there is no accepted work to break off.
    if (row.status != 0) {
      EXPECT_EQ(out->out, "") << row.name;
      continue;
    }
    // The first line feed is also the last character, so the output is exactly one line. With no
    // line feed at all, the search gives npos and the comparison fails, unless the output is
    // empty, which the parser then has to refuse.
    ASSERT_EQ(out->out.find('\n'), out->out.size() - 1) << row.name << ": " << out->out;
    auto readback = parse_recovery_readback(out->out);
    ASSERT_TRUE(readback) << row.name << ": " << readback.error().message;
    EXPECT_EQ(readback->probe_sha256, core::sha256_hex(probe)) << row.name;
    EXPECT_TRUE(accept_recovery_readback(*readback, static_cast<std::uint32_t>(::getpid()), probe)) << row.name;
    const auto after = snapshot_recovery_files(root, made.probe);
    ASSERT_TRUE(after) << after.error().message;
    EXPECT_TRUE(recovery_snapshots_equal(*before, *after)) << row.name << ": the child changed the meeting";

    // Killed wherever it is in its work (or after it, should it finish first), the child
    // leaves the meeting as it was.
    auto child = core::ChildProcess::spawn(
        {.argv = argv, .cwd = root.parent_path(), .env = env, .clear_env = true, .null_stdio = true});
    ASSERT_TRUE(child) << child.error().message;
    // Sent straight after the start with no delay, so the point at which it lands varies from run
    // to run. The child is waited for before the next snapshot, so it can no longer be at work
    // while the folder is read.
    child->signal(SIGKILL);
    (void)child->wait();
    const auto killed = snapshot_recovery_files(root, made.probe);
    ASSERT_TRUE(killed) << killed.error().message;
    EXPECT_TRUE(recovery_snapshots_equal(*before, *killed)) << row.name << ": the killed child changed the meeting";
  }
}

}  // namespace
}  // namespace quorvil::selfcheck
