#include "core/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

namespace quorvil::core {
namespace {

using namespace std::chrono_literals;

TEST(ProcessTest, ArgumentsReachTheProgramUninterpreted) {
  // A shell would expand these; a vector of arguments must not.
  auto out = run_process({.argv = {"printf", "%s|%s", "$HOME", "a b;c"}}, 5s);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->out, "$HOME|a b;c");
  EXPECT_TRUE(out->status.success());
}

TEST(ProcessTest, CollectsBothOutputsExitCodeAndInput) {
  auto out = run_process({.argv = {"sh", "-c", "cat; echo err >&2; exit 3"}}, 5s, "piped");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->out, "piped");
  EXPECT_EQ(out->err, "err\n");
  EXPECT_EQ(out->status.code, 3);
  EXPECT_FALSE(out->status.success());
}

TEST(ProcessTest, EnvironmentAndWorkingFolderChanges) {
  setenv("QUORVIL_PROCESS_TEST_DROP", "1", 1);
  auto out = run_process({.argv = {"sh", "-c", "pwd; echo ${QUORVIL_PROCESS_TEST_DROP:-gone} $EXTRA"},
                          .cwd = "/",
                          .env = {{"QUORVIL_PROCESS_TEST_DROP", std::nullopt}, {"EXTRA", "set"}}},
                         5s);
  unsetenv("QUORVIL_PROCESS_TEST_DROP");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->out, "/\ngone set\n");
}

TEST(ProcessTest, TimeoutStopsTheChild) {
  auto started = std::chrono::steady_clock::now();
  auto out = run_process({.argv = {"sleep", "30"}}, 100ms);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message, "sleep did not finish within 100 ms");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(ProcessTest, TerminateEndsAChildThatIgnoresSigterm) {
  auto child = ChildProcess::spawn({.argv = {"sh", "-c", "trap '' TERM; echo ready; sleep 30"},
                                    .pipe_stdout = true,
                                    .new_process_group = true});
  ASSERT_TRUE(child);
  char byte = 0;
  ASSERT_EQ(::read(child->stdout_fd(), &byte, 1), 1);  // the trap is in place
  auto status = child->terminate(100ms);
  EXPECT_EQ(status.signal, SIGKILL);
}

TEST(ProcessTest, MissingProgramIsAnError) {
  auto child = ChildProcess::spawn({.argv = {"quorvil-no-such-program"}});
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error().message, "program not found: quorvil-no-such-program");
}

}  // namespace
}  // namespace quorvil::core
