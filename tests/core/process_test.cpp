#include "core/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fmt/format.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "core/descriptor_limit.h"
#include "core/file_io.h"
#include "sidecars/runtime_discovery.h"
#include "support/child_output.h"
#include "support/open_descriptors.h"
#include "support/temp_dir.h"
#include "support/wait.h"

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

// A process that exists and has not ended (a zombie has ended).
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

// One line the child wrote, without its line feed; empty when its output ended first.
std::string read_line(int fd) {
  std::string line;
  char byte = 0;
  while (::read(fd, &byte, 1) == 1 && byte != '\n') line.push_back(byte);
  return line;
}

// The keeper of the build tree.
std::filesystem::path keeper() {
  auto found = sidecars::find_keeper_program();
  EXPECT_TRUE(found) << "no quorvil-keeper in the build tree";
  return found.value_or("/nonexistent/quorvil-keeper");
}

// The three ways a child starts: by posix_spawn, forked to end with the program, and through the
// keeper.
struct Start {
  const char* name;
  bool ending;
  bool kept;
};
constexpr Start kStarts[] = {{"posix_spawn", false, false}, {"ending", true, false}, {"kept", true, true}};

TEST(ProcessTest, EveryStartGivesTheChildItsStreamsFolderAndEnvironment) {
  for (const Start& c : kStarts) {
    SCOPED_TRACE(c.name);
    const std::optional<std::filesystem::path> kept_by = c.kept ? std::optional(keeper()) : std::nullopt;
    auto out = run_process({.argv = {"sh", "-c", "pwd; cat; echo $EXTRA >&2; exit 3"},
                            .cwd = "/",
                            .env = {{"EXTRA", "set"}},
                            .end_with_parent = c.ending,
                            .keeper = kept_by},
                           5s, "piped");
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(out->out, "/\npiped");
    EXPECT_EQ(out->err, "set\n");
    EXPECT_EQ(out->status.code, 3);
    // A folder the child cannot enter fails the start with the system's error.
    auto refused = ChildProcess::spawn(
        {.argv = {"true"}, .cwd = "/quorvil-no-such-folder", .end_with_parent = c.ending, .keeper = kept_by});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "cannot start true: No such file or directory");
    EXPECT_EQ(refused.error().code, std::string(kSpawnErrnoCode) + std::to_string(ENOENT));
  }
}

// What this process holds open without close-on-exec (as a library's file or pipe may be) stays
// here, however the child is started: it holds its three standard streams alone, with the file
// handed to it as its output at 1.
TEST(ProcessTest, AChildHoldsNothingOfTheProgramButItsStandardStreams) {
  testing::TempDir dir;
  const auto output = dir / "output";
  const UniqueFd handed(::open(output.c_str(), O_WRONLY | O_CREAT, 0600));
  const UniqueFd stray(::open("/dev/null", O_RDONLY));
  int pipe_ends[2] = {-1, -1};
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const UniqueFd pipe_read(pipe_ends[0]), pipe_write(pipe_ends[1]);
  ASSERT_GE(handed.get(), 0);
  ASSERT_GE(stray.get(), 0);
  std::uintmax_t written = 0;
  for (const Start& c : kStarts) {
    SCOPED_TRACE(c.name);
    auto child = ChildProcess::spawn({.argv = {"cat"},
                                      .pipe_stdin = true,
                                      .stdout_fd = handed.get(),
                                      .null_stdio = true,
                                      .end_with_parent = c.ending,
                                      .keeper = c.kept ? std::optional(keeper()) : std::nullopt});
    ASSERT_TRUE(child) << child.error().message;
    // What it reads comes out once its program has started: the loader's own files (the
    // library cache, the libraries) are open only until then.
    ASSERT_TRUE(child->write_stdin("x"));
    ++written;
    ASSERT_TRUE(testing::wait_until([&] {
      std::error_code error;
      return std::filesystem::file_size(output, error) >= written && !error;
    }));
    const auto held = testing::open_descriptors(child->pid());
    std::vector<int> numbers;
    for (const auto& [fd, target] : held) numbers.push_back(fd);
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2})) << (held.contains(3) ? held.at(3) : "");
    EXPECT_EQ(held.contains(1) ? held.at(1) : "", output.string());
    EXPECT_EQ(held.contains(2) ? held.at(2) : "", "/dev/null");
    child->close_stdin();
    EXPECT_EQ(child->wait().code, 0);
  }
}

// Starting a child copies nothing of a large program: the pages it has written stay its own, so
// writing them again afterwards costs no page faults (a copy would mark each one to be copied
// on its next write).
TEST(ProcessTest, EveryStartLeavesTheProgramsMemoryItsOwn) {
  constexpr std::size_t kPage = 4096;
  constexpr std::size_t kPages = 16384;  // 64 MiB
  void* mapped = ::mmap(nullptr, kPages * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* bytes = static_cast<volatile unsigned char*>(mapped);
  (void)::madvise(mapped, kPages * kPage, MADV_NOHUGEPAGE);  // one page, one fault: the count is exact
  const auto write_all = [&](unsigned char value) {
    for (std::size_t page = 0; page < kPages; ++page) bytes[page * kPage] = value;
  };
  const auto faults = [] {
    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    return self.ru_minflt;
  };
  write_all(1);
  for (const Start& c : kStarts) {
    SCOPED_TRACE(c.name);
    auto out = run_process({.argv = {"true"},
                            .end_with_parent = c.ending,
                            .keeper = c.kept ? std::optional(keeper()) : std::nullopt},
                           60s);
    ASSERT_TRUE(out) << out.error().message;
    const long before = faults();
    write_all(2);
    // The test's other threads may fault now and then; a copy faults once for every page.
    EXPECT_LT(faults() - before, static_cast<long>(kPages / 8));
  }
  ::munmap(mapped, kPages * kPage);
}

// In a process of its own: the raised limit is the whole process's for the rest of its life.
TEST(ProcessTest, EveryStartGivesTheChildTheDescriptorLimitTheProgramStartedWith) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max <= 512) GTEST_SKIP() << "the hard descriptor limit leaves no room to raise the soft one";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        rlimit started = limit;
        started.rlim_cur = 512;
        if (::setrlimit(RLIMIT_NOFILE, &started) != 0 || !raise_descriptor_limit() || !descriptor_limit_raised()) {
          std::exit(2);
        }
        rlimit raised{};
        if (::getrlimit(RLIMIT_NOFILE, &raised) != 0 || raised.rlim_cur != limit.rlim_max) std::exit(3);
        for (const Start& c : kStarts) {
          auto out = run_process({.argv = {"sh", "-c", "ulimit -Sn; ulimit -Hn"},
                                  .end_with_parent = c.ending,
                                  .keeper = c.kept ? std::optional(keeper()) : std::nullopt},
                                 60s);
          if (!out || out->out != fmt::format("512\n{}\n", limit.rlim_max)) std::exit(4);
        }
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ProcessTest, AChildThatEndsWithTheProgramOutlivesTheThreadThatStartedIt) {
  // The child tells its parent-death signal, then answers each line it reads.
  const std::string script =
      "import ctypes, sys\n"
      "value = ctypes.c_int(0)\n"
      "ctypes.CDLL(None).prctl(2, ctypes.byref(value), 0, 0, 0)\n"
      "print(value.value, flush=True)\n"
      "for line in sys.stdin:\n"
      "    print('echo ' + line.strip(), flush=True)\n";
  std::optional<ChildProcess> child;
  pid_t thread_id = 0;
  std::thread starter([&] {
    thread_id = ::gettid();
    auto spawned = ChildProcess::spawn(
        {.argv = {"/usr/bin/python3", "-c", script}, .pipe_stdin = true, .pipe_stdout = true, .end_with_parent = true});
    if (spawned) child.emplace(std::move(*spawned));
  });
  starter.join();
  ASSERT_TRUE(child);
  EXPECT_EQ(read_line(child->stdout_fd()), std::to_string(SIGKILL));
  // The thread that asked for the start is gone: a signal tied to it would have been sent.
  ASSERT_TRUE(testing::wait_until([&] { return !std::filesystem::exists("/proc/self/task/" + std::to_string(thread_id)); }));
  ASSERT_TRUE(child->write_stdin("ping\n"));
  EXPECT_EQ(read_line(child->stdout_fd()), "echo ping");
  child->close_stdin();
  EXPECT_EQ(child->wait().code, 0);
}

TEST(ProcessTest, AChildThatEndsWithTheProgramIsKilledWithIt) {
  // A forked copy of this program starts the child, notes its pid and is killed.
  int pid_pipe[2];
  ASSERT_EQ(::pipe(pid_pipe), 0);
  const bool killed = testing::kill_forked_after_steps(1, [&](int progress) {
    auto child = ChildProcess::spawn({.argv = {"sleep", "600"}, .end_with_parent = true});
    if (!child) ::_exit(2);
    const pid_t pid = child->pid();
    if (::write(pid_pipe[1], &pid, sizeof pid) != sizeof pid) ::_exit(3);
    char byte = 1;
    if (::write(progress, &byte, 1) != 1) ::_exit(3);
    for (;;) ::pause();
  });
  ::close(pid_pipe[1]);
  pid_t pid = 0;
  const bool noted = ::read(pid_pipe[0], &pid, sizeof pid) == sizeof pid;
  ::close(pid_pipe[0]);
  ASSERT_TRUE(killed);
  ASSERT_TRUE(noted);
  EXPECT_TRUE(testing::wait_until([&] { return !running(pid); }, 30s));
  if (running(pid)) ::kill(pid, SIGKILL);
}

// A child behind its keeper that starts one process in its group and one in a session of its
// own, as an agent server runs its tools, tells their pids and keeps running.
constexpr const char* kStartsTwo = "sleep 600 & echo $!; setsid sleep 600 & echo $!; exec sleep 600";

TEST(ProcessTest, AKeptChildIsKilledWithTheProgramAndWhatItStartedWithIt) {
  // A forked copy of this program starts the child, notes the pids and is killed.
  int pid_pipe[2];
  ASSERT_EQ(::pipe(pid_pipe), 0);
  const bool killed = testing::kill_forked_after_steps(1, [&](int progress) {
    auto child = ChildProcess::spawn({.argv = {"/bin/sh", "-c", kStartsTwo},
                                      .pipe_stdout = true,
                                      .new_process_group = true,
                                      .end_with_parent = true,
                                      .keeper = keeper()});
    if (!child) ::_exit(2);
    pid_t pids[3] = {child->pid(), 0, 0};
    for (int at = 1; at < 3; ++at) pids[at] = static_cast<pid_t>(std::atoi(read_line(child->stdout_fd()).c_str()));
    if (::write(pid_pipe[1], pids, sizeof pids) != sizeof pids) ::_exit(3);
    char byte = 1;
    if (::write(progress, &byte, 1) != 1) ::_exit(3);
    for (;;) ::pause();
  });
  ::close(pid_pipe[1]);
  pid_t pids[3] = {};
  const bool noted = ::read(pid_pipe[0], pids, sizeof pids) == sizeof pids;
  ::close(pid_pipe[0]);
  ASSERT_TRUE(killed);
  ASSERT_TRUE(noted);
  for (pid_t pid : pids) {
    SCOPED_TRACE(pid);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(testing::wait_until([&] { return !running(pid); }, 30s));
    if (running(pid)) ::kill(pid, SIGKILL);
  }
}

TEST(ProcessTest, WhatAKeptChildLeavesRunningEndsWithIt) {
  // The child ends by itself, and then by a signal: the status is its own, and nothing it
  // started runs once it is known.
  struct Case {
    const char* script;
    int helpers;  // the pids it tells
    std::optional<int> signal;
    ExitStatus expected;
  };
  const Case cases[] = {{"setsid sleep 600 & echo $!; exit 4", 1, std::nullopt, {4, 0}},
                        {kStartsTwo, 2, SIGKILL, {-1, SIGKILL}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    auto child = ChildProcess::spawn({.argv = {"/bin/sh", "-c", c.script},
                                      .pipe_stdout = true,
                                      .new_process_group = true,
                                      .end_with_parent = true,
                                      .keeper = keeper()});
    ASSERT_TRUE(child) << child.error().message;
    std::vector<pid_t> helpers;
    for (int at = 0; at < c.helpers; ++at) helpers.push_back(std::atoi(read_line(child->stdout_fd()).c_str()));
    if (c.signal) child->signal(*c.signal);
    const ExitStatus status = child->wait();
    EXPECT_EQ(status.code, c.expected.code);
    EXPECT_EQ(status.signal, c.expected.signal);
    for (pid_t helper : helpers) {
      ASSERT_GT(helper, 0);
      EXPECT_FALSE(running(helper)) << helper;
    }
  }
}

TEST(ProcessTest, MissingProgramIsAnError) {
  auto child = ChildProcess::spawn({.argv = {"quorvil-no-such-program"}});
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error().message, "program not found: quorvil-no-such-program");
}

}  // namespace
}  // namespace quorvil::core
