/*
 * Runs real child processes through run_owned_child, OwnedChild::start and kill_owned_child and
 * checks how each one ends. The tests learn pids from files that the shell scripts write, then
 * probe those pids from outside with signal 0 and /proc. Tests that must act while a child is
 * running put the run on a second thread with std::async and poll for the pid file meanwhile. A
 * run without an error code counts as success, so std::nullopt is the expected answer for exit 0.
 */
#include "selfcheck/owned_child.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <future>

#include "support/run_task.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::shell_command;

// The task gets 120 s, twice the default limit of the child, so the child's own limit runs out
// first.
std::optional<std::string_view> run(OwnedCommand command, std::chrono::nanoseconds limit = 60s) {
  return testing::run(run_owned_child(std::move(command), limit), 120s);
}

// Answers nothing until the file ends in a newline, so a polling caller never takes half a number
// for a pid; stoi stops at that newline.
std::optional<pid_t> pid_in(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::nullopt;
  auto text = testing::read_file(file);
  if (text.empty() || text.back() != '\n') return std::nullopt;
  return static_cast<pid_t>(std::stoi(text));
}

// Signal 0 delivers nothing and only asks whether the pid exists.
bool gone(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  // A killed process that nobody reaped yet (its parent ended too) counts as ended.
  std::string stat = testing::read_file("/proc/" + std::to_string(pid) + "/stat");
  // The state letter stands two characters after the last ')', since the program name in
  // parentheses may hold a ')' itself. In "42 (sleep) Z 1" that ')' is at 9 and the Z at 11.
  // Without a ')' the answer is false, so a polling caller looks again.
  auto state_at = stat.rfind(')');
  return state_at != std::string::npos && stat.size() > state_at + 2 && stat[state_at + 2] == 'Z';
}

TEST(OwnedChildTest, AnExitedChildGivesItsOutcome) {
  testing::TempDir dir;
  struct Case {
    OwnedCommand command;
    std::optional<std::string_view> code;
  };
  Case cases[] = {
      {shell_command(dir.path(), "pwd > where; echo said; echo also >&2; exit 0"), std::nullopt},
      {shell_command(dir.path(), "exit 3"), kOwnedChildFailed},
      {owned_command((dir / "no-such-program").native(), dir.path()), kOwnedChildSpawnFailed},
  };
  for (auto& c : cases) {
    // Copied first, because the failure message is built after the command was moved away.
    const std::string program = c.command.spawn.argv.back();
    EXPECT_EQ(run(std::move(c.command)), c.code) << program;
  }
  EXPECT_EQ(testing::read_file(dir / "where"), fs::canonical(dir.path()).native() + "\n");
}

TEST(OwnedChildTest, AChildPastItsLimitDiesWithItsGroup) {
  testing::TempDir dir;
  // The mv makes the final name appear with its whole content, and the closing wait keeps the
  // shell running into its limit.
  auto command = shell_command(dir.path(), "sleep 1000 & echo $! > grandchild.tmp; mv grandchild.tmp grandchild; wait");
  // Far longer than the shell needs to start its grandchild, which sleeps past any limit.
  auto outcome = std::async(std::launch::async, [&] { return run(std::move(command), 3s); });
  ASSERT_TRUE(testing::wait_until([&] { return pid_in(dir / "grandchild").has_value(); }, 60s));
  const pid_t grandchild = *pid_in(dir / "grandchild");
  EXPECT_EQ(outcome.get(), kOwnedChildTimeout);
  EXPECT_TRUE(testing::wait_until([&] { return gone(grandchild); }, 60s));
}

TEST(OwnedChildTest, AChildKilledFromOutsideFailed) {
  testing::TempDir dir;
  auto command = shell_command(dir.path(), "echo $$ > child.tmp; mv child.tmp child; exec sleep 1000");
  // The task uses command by reference. outcome is declared later, so when an ASSERT leaves the
  // test early its destructor waits for the task while command still exists.
  auto outcome = std::async(std::launch::async, [&] { return run(std::move(command)); });
  ASSERT_TRUE(testing::wait_until([&] { return pid_in(dir / "child").has_value(); }, 60s));
  ::kill(*pid_in(dir / "child"), SIGKILL);
  EXPECT_EQ(outcome.get(), kOwnedChildFailed);
}

TEST(OwnedChildTest, AStartedChildIsKilledAndReaped) {
  testing::TempDir dir;
  auto child = OwnedChild::start(shell_command(dir.path(), "exec sleep 1000"));
  ASSERT_TRUE(child) << child.error().message;
  const pid_t pid = child->pid();
  EXPECT_TRUE(testing::run(kill_owned_child(*child)));
  EXPECT_TRUE(gone(pid));
  EXPECT_TRUE(testing::run(kill_owned_child(*child)));  // already reaped
}

}  // namespace
}  // namespace quorvil::selfcheck
