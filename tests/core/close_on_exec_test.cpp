#include "core/close_on_exec.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/open_descriptors.h"

extern char** environ;

namespace quorvil::core {
namespace {

// What a child of the test finds, as its exit status.
enum Found : int { kNothingHeld = 0, kNotSetUp, kNotMarked, kStreamMarked, kNotStarted, kHeldByTheStarted };

// In a child of the test: descriptors held as a launching shell leaves them (a pipe at 5, a
// file at 251, neither close-on-exec), `mark` run, and a program started as a library starts
// one, handing on whatever is not close-on-exec.
[[noreturn]] void mark_and_start(Status (*mark)()) {
  int ends[2] = {-1, -1};
  if (::pipe(ends) != 0 || ::dup2(ends[1], 5) != 5) ::_exit(kNotSetUp);
  const int file = ::open("/dev/null", O_RDONLY);
  if (file < 0 || ::dup2(file, 251) != 251) ::_exit(kNotSetUp);
  if (!mark()) ::_exit(kNotMarked);
  for (int fd : {5, 251, ends[0], ends[1], file}) {
    if (!testing::closes_on_exec(fd)) ::_exit(kNotMarked);
  }
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (testing::closes_on_exec(fd)) ::_exit(kStreamMarked);
  }
  char shell[] = "/bin/sh";
  char dash_c[] = "-c";
  char script[] = "for fd in 5 251; do [ -e /proc/$$/fd/$fd ] && exit 1; done; exit 0";
  char* argv[] = {shell, dash_c, script, nullptr};
  pid_t started = 0;
  if (::posix_spawn(&started, shell, nullptr, nullptr, argv, environ) != 0) ::_exit(kNotStarted);
  int status = 0;
  if (::waitpid(started, &status, 0) != started || !WIFEXITED(status)) ::_exit(kNotStarted);
  ::_exit(WEXITSTATUS(status) == 0 ? kNothingHeld : kHeldByTheStarted);
}

TEST(CloseOnExecTest, NoDescriptorTheProcessHoldsReachesAProgramStartedAfterTheMarking) {
  struct Case {
    const char* name;
    Status (*mark)();
  };
  for (const Case& c : {Case{"at once", &mark_descriptors_close_on_exec},
                        Case{"one by one", &mark_listed_descriptors_close_on_exec}}) {
    SCOPED_TRACE(c.name);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) mark_and_start(c.mark);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kNothingHeld);
  }
}

}  // namespace
}  // namespace quorvil::core
