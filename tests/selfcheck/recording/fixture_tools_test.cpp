/*
 * Checks the two helpers behind the recording fixtures: running an outside tool to its end and
 * keeping small private files. The process tests run shell commands through run_fixture_process
 * and expect success only when the tool exits with 0 and leaves no process behind. The file tests
 * write and read through the private file functions and check that links, existing entries and
 * sizes over the limit are refused. Failures are compared by their message, which carries the
 * code.
 */
#include "selfcheck/recording/fixture_tools.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include "support/run_task.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck::recording {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::shell_command;

// Turns success into "ok" so that a table can hold every expected result as one string.
std::string outcome(OwnedCommand command, std::chrono::nanoseconds limit = 30s) {
  auto status = testing::run(run_fixture_process(std::move(command), limit), 60s);
  return status ? "ok" : status.error().message;
}

// A zombie still answers signal 0, so the state letter after the last ')' in its stat decides. If
// that letter cannot be found, the process counts as alive, which makes the test fail rather than
// pass.
bool alive(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  const std::string stat = testing::read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto state_at = stat.rfind(')');
  return state_at == std::string::npos || stat.size() <= state_at + 2 || stat[state_at + 2] != 'Z';
}

TEST(FixtureProcessTest, OnlyACleanExitThatLeavesNobodyBehindSucceeds) {
  testing::TempDir dir;
  struct Case {
    OwnedCommand command;
    std::chrono::nanoseconds limit;
    std::string code;
  };
  Case cases[] = {
      {shell_command(dir.path(), "exit 0"), 30s, "ok"},
      {shell_command(dir.path(), "exit 2"), 30s, "recording_fixture_process_failed"},
      // Killed by a signal while it works, as a speech tool killed during the synthesis.
      {shell_command(dir.path(), "kill -KILL $$"), 30s, "recording_fixture_process_failed"},
      {owned_command((dir / "no-such-tool").string(), dir.path()), 30s, "recording_fixture_spawn_failed"},
      // A tool that ignores its limit is killed with its group.
      {shell_command(dir.path(), "sleep 60"), 200ms, "recording_fixture_process_failed"},
  };
  for (auto& c : cases) {
    // Kept for the message, since the command is moved into the call.
    const std::string shown = c.command.spawn.argv.back();
    EXPECT_EQ(outcome(std::move(c.command), c.limit), c.code) << shown;
  }
}

TEST(FixtureProcessTest, AToolThatExitsButLeavesAGrandchildFailsAndTheGrandchildIsKilled) {
  testing::TempDir dir;
  // The shell writes the pid file before it exits, so the file is complete once outcome returns.
  // The exit code is 0; the failure comes from the sleep left behind.
  EXPECT_EQ(outcome(shell_command(dir.path(), "sleep 60 & echo $! > grandchild; exit 0")), "recording_fixture_process_failed");
  const pid_t grandchild = std::stoi(testing::read_file(dir / "grandchild"));
  // Checked without waiting: the grandchild has to be dead by the time the run reports its
  // failure.
  EXPECT_FALSE(alive(grandchild));
}

TEST(PrivateFileTest, AFileIsWrittenOnlyWhereNothingIsAndReadBackWithinItsLimit) {
  testing::TempDir dir;
  const auto file = dir / "note.json";
  ASSERT_TRUE(write_recording_private_file(file, "{\"completed\": true}"));
  // The word struct is needed because the function stat hides the type of the same name.
  struct stat entry {};
  ASSERT_EQ(::stat(file.c_str(), &entry), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(entry.st_mode & 0777, 0600u);
  // An existing file stays as it was.
  auto again = write_recording_private_file(file, "other");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "recording_fresh_file_required");
  EXPECT_EQ(testing::read_file(file), "{\"completed\": true}");

  testing::write_file(dir / "empty", "");
  testing::write_file(dir / "eight", "12345678");
  fs::create_symlink(dir / "eight", dir / "link");
  struct Case {
    std::string name;
    std::size_t limit;
    std::string answer;
  };
  // The limit is inclusive: eight bytes pass with 8 and fail with 7. The link points to the file
  // that passes with 8, so it is refused for being a link.
  const Case cases[] = {
      {"eight", 8, "12345678"},
      {"eight", 7, "recording_private_file_invalid"},
      {"empty", 8, "recording_private_file_invalid"},
      {"link", 8, "recording_private_file_invalid"},
      {"missing", 8, "recording_private_file_invalid"},
  };
  for (const auto& c : cases) {
    auto read = read_recording_private_file(dir / c.name, c.limit);
    EXPECT_EQ(read ? *read : read.error().message, c.answer) << c.name << " " << c.limit;
  }
}

TEST(PrivateFileTest, ADanglingLinkIsAnEntryAndRefusesTheWrite) {
  testing::TempDir dir;
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  // The link itself is an entry although its target is missing, so a check that follows links
  // would report the place as free.
  EXPECT_TRUE(path_entry_exists(dir / "dangling"));
  EXPECT_FALSE(path_entry_exists(dir / "nowhere"));
  auto written = write_recording_private_file(dir / "dangling", "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "recording_fresh_file_required");
  // fs::exists follows links, so this shows that the refused write did not create the target
  // through the link.
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

}  // namespace
}  // namespace quorvil::selfcheck::recording
