/*
 * Tests how the program picks an update target: the running copy when it is writable, another
 * installed copy when it runs from read-only media, or a request to install first. The writable
 * case runs directly in the test process. The read-only cases need a mount the test process cannot
 * make for itself, so a parent test prepares a folder, starts the same test program again inside
 * its own namespace, and names one disabled case to run there. The folder travels in an
 * environment variable, and the parent judges the child by its exit status and output.
 */
#include "desktop/install_location.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "capture/audio_pipeline_state.h"
#include "core/desktop_exec.h"
#include "core/environment.h"
#include "core/process.h"
#include "sessions/session_manager.h"
#include "support/child_output.h"
#include "support/command_harness.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kRootVariable = "QUORVIL_INSTALL_TEST_ROOT";

// "<root>/bin/quorvil", executable, and unless told otherwise the desktop entry beside it that
// starts `exec` (the copy itself by default).
fs::path installed_copy(const fs::path& root, bool entry = true, std::optional<fs::path> exec = std::nullopt) {
  // This layout matches what the lookup expects below a home folder's ".local", so a caller that
  // wants the copy found through HOME passes home / ".local" as the root.
  const auto program = root / "bin" / "quorvil";
  fs::create_directories(program.parent_path());
  testing::write_file(program, "#!/bin/sh\nexit 0\n");
  ::chmod(program.c_str(), 0755);
  if (entry) {
    fs::create_directories(root / "share" / "applications");
    // The entry ends in the "%u" field code, so the check for a usable copy has to accept an Exec
    // line that carries more than the program path.
    testing::write_file(root / "share" / "applications" / "quorvil.desktop",
                        "[Desktop Entry]\nType=Application\nName=Quorvil\nExec=" +
                            core::desktop_exec_argument(exec.value_or(program).string()) + " %u\n");
  }
  return program;
}

// What the relaunch asks before it resolves its target: no meeting is busy and nothing records.
void manage_relaunch_states(testing::CommandHarness& harness, const fs::path& folder) {
  harness.states().manage(std::make_shared<sessions::SessionManagerState>(sessions::SessionManagerState{
      std::make_shared<sessions::SessionManager>(storage::StorageRoot::active_account(folder / "sessions"))}));
  harness.states().manage(std::make_shared<capture::AudioPipelineState>());
}

// Folds three outcomes into one string to compare: the harness gave no answer, the command
// succeeded, or the command failed. A success is dumped as JSON, which is why expected string
// values keep their quotes, as in "ready" with both quote marks.
std::string answer_text(const core::Result<testing::CommandAnswer>& answer) {
  if (!answer) return "no answer: " + answer.error().message;
  return answer->ok ? answer->value.dump() : "error: " + answer->error_text();
}

TEST(InstallLocationTest, AWritableCopyIsReadyAndHasNothingToHandOver) {
  testing::TempDir home;
  // A usable copy in the home folder does not matter here: the running program can be replaced in
  // place, so the answer is still "ready".
  installed_copy(home / ".local");
  testing::ScopedEnv env("HOME", home.path().string());
  testing::CommandHarness harness;
  manage_relaunch_states(harness, home.path());
  EXPECT_EQ(answer_text(harness.call("get_update_install_location")), R"("ready")");
  EXPECT_EQ(answer_text(harness.call("open_installed_quorvil")), "error: This copy of Quorvil can update in place");
  // The explicit length 6 keeps the zero byte and the "x" after it. Built from the bare literal,
  // the string would end at "/tmp" and the check would not be reached.
  EXPECT_EQ(is_read_only_volume(std::string("/tmp\0x", 6)).error().message, "path contains a zero byte");
  // This tests the result object, not the flag inside it: a missing folder must give an error
  // rather than the answer "not read-only".
  EXPECT_FALSE(is_read_only_volume("/no/such/folder"));
}

// The running test program's folder and `root`/ro bind-mounted read-only in a user and mount
// namespace of their own, and the disabled case run there.
void run_on_read_only_medium(const fs::path& root, std::string_view test) {
  // A trial run of the same unshare options tells a machine that forbids namespaces, which skips
  // the test, from a real failure later. The skip and the assertion below return from this helper
  // alone, so callers keep the call as their last statement.
  core::SpawnOptions probe{.argv = {"unshare", "-rm", "true"}};
  auto probed = core::run_process(std::move(probe), 60s);
  if (!probed || !probed->status.success()) GTEST_SKIP() << "no user and mount namespace here (unshare -rm)";
  auto child = testing::disabled_test_child(test, {{kRootVariable, root.string()}});
  const auto medium = fs::read_symlink("/proc/self/exe").parent_path();
  // The first "sh" after the script becomes $0, so $1 and $2 are the two folders. Each is bound
  // onto itself first because the remount needs a mount point of its own to make read-only. After
  // "shift 2" the remaining arguments are the child's command, and exec lets its exit status
  // become the one the parent sees.
  std::vector<std::string> argv = {
      "unshare", "-rm", "--", "sh", "-c",
      "for d in \"$1\" \"$2\"; do mount --bind \"$d\" \"$d\" && mount -o remount,bind,ro \"$d\" || exit 97; done; "
      "shift 2; exec \"$@\"",
      "sh", medium.string(), (root / "ro").string()};
  argv.insert(argv.end(), child.argv.begin(), child.argv.end());
  child.argv = std::move(argv);
  auto ran = core::run_process(std::move(child), 300s);
  ASSERT_TRUE(ran) << ran.error().message;
  // 97 is the script's own code for a failed mount, which says nothing about the code under test,
  // so it skips.
  if (ran->status.code == 97) GTEST_SKIP() << "a read-only bind mount cannot be made here";
  // The exit status is not enough: a filter that matches no test also ends with success. The
  // summary line proves that one test ran and passed.
  EXPECT_TRUE(ran->status.success() && ran->out.find("[  PASSED  ] 1 test") != std::string::npos) << ran->out << ran->err;
}

TEST(InstallLocationTest, FromAReadOnlyMediumTheFirstUsableInstalledCopyIsChosen) {
  testing::TempDir root;
  // This also creates root / "ro", which has to exist before the script can mount it.
  installed_copy(root / "ro" / ".local");
  run_on_read_only_medium(root.path(), "InstallLocationOnReadOnlyMedium.DISABLED_SkipsUnusableCopies");
}

TEST(InstallLocationTest, FromAReadOnlyMediumTheCommandsAnswerByTheCopiesInstalled) {
  testing::TempDir root;
  installed_copy(root / "ro" / ".local");
  run_on_read_only_medium(root.path(), "InstallLocationOnReadOnlyMedium.DISABLED_AnswersThroughTheCommands");
}

// The disabled cases depend on the parent for this value; without it the path is empty.
fs::path namespace_root() { return core::environment_variable(kRootVariable).value_or(""); }

TEST(InstallLocationOnReadOnlyMedium, DISABLED_SkipsUnusableCopies) {
  const auto root = namespace_root();
  // Stops the case at once unless the program really runs from a read-only mount, since the
  // answers below rest on that.
  ASSERT_TRUE(is_read_only_volume(kRunningExecutable).value());
  // Made by the parent before the folder was mounted read-only.
  const auto read_only = root / "ro" / ".local" / "bin" / "quorvil";
  const auto without_entry = installed_copy(root / "no-entry", false);
  // Here the entry exists but starts a program elsewhere, so the copy beside it is not the one a
  // desktop launch would open.
  const auto other_exec = installed_copy(root / "other-exec", true, root / "elsewhere" / "quorvil");
  const auto usable = installed_copy(root / "usable");
  const auto also_usable = installed_copy(root / "also-usable");
  const std::vector<fs::path> skipped = {read_only, without_entry, other_exec};
  for (const auto& candidate : skipped) EXPECT_FALSE(is_usable_installed_copy(candidate)) << candidate;
  EXPECT_TRUE(is_usable_installed_copy(usable));

  // Two usable copies follow the three unusable ones, so the expected target shows both that the
  // unusable ones are passed over and that list order decides between the rest.
  std::vector<fs::path> candidates = skipped;
  candidates.push_back(usable);
  candidates.push_back(also_usable);
  EXPECT_EQ(update_install_location(kRunningExecutable, candidates).value(), UpdateInstallLocation::InstalledCopy);
  EXPECT_EQ(resolve_installed_copy_target(kRunningExecutable, candidates).value(), usable);
  // With the last two candidates gone nothing usable is left: the location becomes InstallFirst
  // and resolving a target is an error instead of an empty path.
  EXPECT_EQ(update_install_location(kRunningExecutable, skipped).value(), UpdateInstallLocation::InstallFirst);
  EXPECT_EQ(resolve_installed_copy_target(kRunningExecutable, skipped).error().message,
            "Could not find the installed Quorvil app in Applications");
}

TEST(InstallLocationOnReadOnlyMedium, DISABLED_AnswersThroughTheCommands) {
  const auto root = namespace_root();
  // Asked before HOME is redirected, so it looks at the environment the child was started with.
  ASSERT_FALSE(is_usable_installed_copy(installed_copy_candidates().front())) << "this build is installed here";
  testing::ScopedEnv env("HOME", (root / "home").string());
  testing::CommandHarness harness;
  manage_relaunch_states(harness, root);
  EXPECT_EQ(answer_text(harness.call("get_update_install_location")), R"("installFirst")");
  EXPECT_EQ(answer_text(harness.call("open_installed_quorvil")),
            "error: Could not find the installed Quorvil app in Applications");
  // The parent's copy in this home folder is on a read-only file system: it does not count.
  env.set("HOME", (root / "ro").string());
  EXPECT_EQ(answer_text(harness.call("get_update_install_location")), R"("installFirst")");
  // Lies outside the read-only folder, so it can be written now and counts as usable. The same
  // harness then changes its answer, which shows that HOME is read again for the call and not kept
  // from the first one.
  installed_copy(root / "home" / ".local");
  env.set("HOME", (root / "home").string());
  EXPECT_EQ(answer_text(harness.call("get_update_install_location")), R"("installedCopy")");
  EXPECT_EQ(resolve_installed_copy_target().value(), root / "home" / ".local" / "bin" / "quorvil");
}

}  // namespace
}  // namespace quorvil::desktop
