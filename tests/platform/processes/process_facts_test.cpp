// What is kept of running processes: the answers of /proc, kept until the next look after a
// process ended, and a child whose parent ended gets its new parent at that look.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "core/process.h"
#include "platform/processes/executable_name.h"
#include "platform/processes/process_facts.h"
#include "support/wait.h"

namespace quorvil::platform {
namespace process_facts_test {

// The pid a child wrote on its first line.
int first_line_pid(int fd) {
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return parse_pid(line).value_or(0);
}

TEST(ProcessFactsTest, AnswersAsProcUntilTheNextLookAfterAProcessEnded) {
  ProcessFacts facts;
  EXPECT_EQ(facts.executable_name(::getpid()), executable_name(::getpid()));
  EXPECT_EQ(facts.parent_pid(::getpid()), ::getppid());
  EXPECT_EQ(facts.executable_name(0), "");
  EXPECT_EQ(facts.parent_pid(-4), std::nullopt);

  // A shell that starts a `sleep` in the background, writes its pid and waits for a line.
  auto started = core::ChildProcess::spawn(
      {.argv = {"/bin/sh", "-c", "sleep 600 </dev/null >/dev/null & echo $!; read line"},
       .pipe_stdin = true,
       .pipe_stdout = true,
       .new_process_group = true});
  ASSERT_TRUE(started) << started.error().message;
  const int shell = started->pid();
  // The sleep is in the shell's group.
  struct EndGroup {
    int group;
    ~EndGroup() { ::kill(-group, SIGKILL); }
  } end_group{shell};
  const int child = first_line_pid(started->stdout_fd());
  ASSERT_GT(child, 0);
  // What a process runs is read once: the sleep is asked about once it runs.
  ASSERT_TRUE(testing::wait_until([&] { return executable_name(child) == "sleep"; }));
  const std::string shell_program = executable_name(shell);
  ASSERT_FALSE(shell_program.empty());
  EXPECT_EQ(facts.executable_name(child), "sleep");
  EXPECT_EQ(facts.parent_pid(child), shell);
  EXPECT_EQ(facts.executable_name(shell), shell_program);
  facts.forget_ended();
  EXPECT_EQ(facts.parent_pid(child), shell);

  ASSERT_TRUE(started->write_stdin("\n"));
  ASSERT_TRUE(started->wait().success());
  // Until the next look the ended shell is as it was.
  EXPECT_EQ(facts.executable_name(shell), shell_program);
  EXPECT_EQ(facts.parent_pid(child), shell);

  facts.forget_ended();
  EXPECT_EQ(facts.executable_name(shell), "");
  const auto adopted = facts.parent_pid(child);
  EXPECT_NE(adopted, shell);
  EXPECT_EQ(adopted, parent_pid(child));
  EXPECT_EQ(facts.executable_name(child), "sleep");
}

}  // namespace process_facts_test
}  // namespace quorvil::platform
