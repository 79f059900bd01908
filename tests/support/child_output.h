// A test that kills a child at some moment of its work, or waits for a child to end by itself.
// The child is this test program again, running one disabled test that reports each step on
// its standard output as a line "@@ <step>", or a forked copy of the test that writes a byte
// on a pipe after each step.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/process.h"
#include "support/temp_dir.h"

namespace quorvil::testing {

// The temporary folder of this process's test children, in this process's temporary folder:
// a child killed before its end cannot remove its test's folders, which it makes here. It is
// removed with everything in it when this process ends, or with the test folder that held
// this process's temporary folder at its making, after which the next child gets a new one.
struct ChildrenTemporaryFolder {
  std::mutex mutex;
  std::optional<TempDir> folder;
};
inline ChildrenTemporaryFolder& children_temporary() {
  static ChildrenTemporaryFolder children;
  return children;
}
inline std::filesystem::path children_temporary_folder() {
  auto& children = children_temporary();
  std::lock_guard lock(children.mutex);
  std::error_code ec;
  if (!children.folder || !std::filesystem::is_directory(children.folder->path(), ec)) children.folder.emplace();
  return children.folder->path();
}
// For a process that ends without running its destructors: the children's folder goes now.
inline void remove_children_temporary_folder() {
  auto& children = children_temporary();
  std::lock_guard lock(children.mutex);
  children.folder.reset();
}

// This test program running only the disabled test `test` ("Suite.DISABLED_Name") with `env`
// over this environment and, unless `env` names one, the children's temporary folder as its
// TMPDIR; its standard output piped.
inline core::SpawnOptions disabled_test_child(std::string_view test,
                                              std::vector<std::pair<std::string, std::optional<std::string>>> env) {
  core::SpawnOptions options;
  options.argv = {std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
                  "--gtest_filter=" + std::string(test)};
  options.env = {{"TMPDIR", children_temporary_folder().string()}};
  options.env.insert(options.env.end(), env.begin(), env.end());
  options.pipe_stdout = true;
  return options;
}

// Whether the child `options` start ends by itself, and successfully, within `limit`; one
// still running then is stopped. The failure says why: not started, still running, or how
// it ended.
inline ::testing::AssertionResult child_succeeds(const core::SpawnOptions& options,
                                                 std::chrono::seconds limit = std::chrono::seconds(60)) {
  auto child = core::ChildProcess::spawn(options);
  if (!child) return ::testing::AssertionFailure() << "the child did not start: " << child.error().message;
  const auto status = child->wait_for(limit);
  if (!status) {
    child->terminate(std::chrono::seconds(2));
    return ::testing::AssertionFailure() << "the child still ran after " << limit.count() << " s and was stopped";
  }
  if (!status->success()) {
    return ::testing::AssertionFailure() << "the child ended with code " << status->code << ", signal " << status->signal;
  }
  return ::testing::AssertionSuccess();
}

// In the child: one report "@@ <line>" to the parent, written at once; a child that cannot
// report ends with status 3.
inline void report_to_parent(std::string_view line) {
  const std::string text = "@@ " + std::string(line) + "\n";
  if (::write(STDOUT_FILENO, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(3);
}

// The child's reports up to its end, each without its "@@ " as it comes; other lines are the
// test framework's own.
template <class OnReport>
void read_child_reports(int fd, OnReport on_report) {
  std::string pending;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
    pending.append(buffer, static_cast<std::size_t>(got));
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line.starts_with("@@ ")) on_report(line.substr(3));
    }
  }
}

// How a child ended that was to be killed at one of its reports: the text of its report
// "failed <text>" if it made one, and whether it was killed (false when it ended first).
struct ReportedKill {
  std::string failure;
  bool killed = false;
};

// Reads the child's reports to its end and kills it at report number `wanted` (counted from 0)
// or at the first report for which `kill_early` holds; `on_report` sees every report first.
inline ReportedKill kill_at_report(core::ChildProcess& child, int wanted,
                                   const std::function<bool(const std::string&)>& kill_early = {},
                                   const std::function<void(const std::string&)>& on_report = {}) {
  ReportedKill out;
  int seen = 0;
  read_child_reports(child.stdout_fd(), [&](const std::string& report) {
    if (report.starts_with("failed ")) out.failure = report.substr(7);
    if (on_report) on_report(report);
    if (!out.killed && (seen++ == wanted || (kill_early && kill_early(report)))) {
      child.signal(SIGKILL);
      out.killed = true;
    }
  });
  child.wait();
  return out;
}

// How many kills a kill loop makes: the number in the environment variable `variable`, else
// `fallback` (the short loop of every test run; the tools/*-kill-loop scripts ask for more).
inline int kill_count(const char* variable, int fallback) {
  const char* text = std::getenv(variable);
  if (text == nullptr || *text == '\0') return fallback;
  const int count = std::atoi(text);
  return count > 0 ? count : fallback;
}

// A forked copy of this process that runs `work` and is killed once it has finished `steps`
// steps, `delay` later (a random point of the next step, not a wait for work): `work` writes
// a byte on the descriptor it is given after each step and never returns. False when the
// child ended before it had finished them.
inline bool kill_forked_after_steps(int steps, const std::function<void(int)>& work,
                                    std::chrono::microseconds delay = {}) {
  int progress[2];
  if (::pipe(progress) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::close(progress[0]);
    work(progress[1]);
    ::_exit(0);
  }
  ::close(progress[1]);
  bool finished = true;
  char byte = 0;
  for (int i = 0; i < steps && finished; ++i) finished = ::read(progress[0], &byte, 1) == 1;
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  ::kill(child, SIGKILL);
  int status = 0;
  const bool reaped = ::waitpid(child, &status, 0) == child;
  ::close(progress[0]);
  return finished && reaped;
}

// A child's output read into a string as it comes, on a thread of its own, for a test that
// waits for a moment of the child's work before it kills it.
class ChildOutput {
 public:
  explicit ChildOutput(int fd)
      : m_reader([this, fd] {
          char buffer[4096];
          for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
            std::lock_guard lock(m_mutex);
            m_text.append(buffer, static_cast<std::size_t>(got));
          }
        }) {}
  ~ChildOutput() {
    if (m_reader.joinable()) m_reader.join();
  }
  bool holds(std::string_view needle) {
    std::lock_guard lock(m_mutex);
    return m_text.find(needle) != std::string::npos;
  }
  std::string text() {
    std::lock_guard lock(m_mutex);
    return m_text;
  }
  // All the child wrote, once it has closed its output (it has ended).
  std::string whole() {
    if (m_reader.joinable()) m_reader.join();
    return m_text;
  }

 private:
  std::mutex m_mutex;
  std::string m_text;
  std::thread m_reader;
};

}  // namespace quorvil::testing
