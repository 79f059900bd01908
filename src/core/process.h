// Child processes: started from an argument vector (never through a shell), with optional
// pipes, waited for with deadlines and stopped with a grace period. A child holds no
// descriptor of this process but its three standard streams, however it is started.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace quorvil::core {

struct ExitStatus {
  int code = -1;   // exit code when the child exited normally, else -1
  int signal = 0;  // the signal that ended it, else 0
  bool success() const { return signal == 0 && code == 0; }
};

struct SpawnOptions {
  std::vector<std::string> argv;  // argv[0] is the program; PATH is searched when it has no '/'
  std::optional<std::filesystem::path> cwd;
  // Environment changes over the parent's: a value sets, nullopt removes.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  bool clear_env = false;  // start from an empty environment before applying `env`
  bool pipe_stdin = false;
  bool pipe_stdout = false;
  bool pipe_stderr = false;
  // A descriptor (a file the caller opened and keeps) that the child's standard output or error
  // is joined to instead of a pipe or /dev/null.
  int stdout_fd = -1;
  int stderr_fd = -1;
  // Put the child in a process group of its own so that kill() reaches its children too.
  bool new_process_group = false;
  // Standard streams that are not piped read from and write to /dev/null instead of the
  // parent's, for a child that may outlive the wait for it.
  bool null_stdio = false;
  // The child is killed (SIGKILL) when this program ends, however it ends, also by SIGKILL: a
  // parent-death signal set in the child before it runs the program. That signal follows the
  // thread that started the child, not the process, so such children are started from one
  // thread of the program that never ends before the program does.
  bool end_with_parent = false;
  // With end_with_parent: the keeper program (quorvil-keeper) the child runs behind
  // (core/child_keeper.h), which ends everything the child starts too, also what left its group,
  // when the child ends or this program does. `pid()` is the child's; the exit status is the
  // keeper's, which ends as the child ended.
  std::optional<std::filesystem::path> keeper;
};

// A spawn that the system refused carries this code followed by the error number.
inline constexpr std::string_view kSpawnErrnoCode = "errno:";

class ChildProcess {
 public:
  static Result<ChildProcess> spawn(const SpawnOptions& options);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Closes the pipes; a child still running is stopped (SIGKILL) and reaped.
  ~ChildProcess();

  pid_t pid() const { return m_pid; }
  int stdin_fd() const { return m_stdin; }
  int stdout_fd() const { return m_stdout; }
  int stderr_fd() const { return m_stderr; }

  Status write_stdin(std::string_view data);
  void close_stdin();

  std::optional<ExitStatus> try_wait();
  // Like try_wait, but a failed query is an error rather than "still running".
  Result<std::optional<ExitStatus>> check_exit();
  ExitStatus wait();
  // nullopt when the child is still running at the deadline.
  std::optional<ExitStatus> wait_for(std::chrono::milliseconds timeout);
  // Like wait_for, but a failed query is an error rather than "still running".
  Result<std::optional<ExitStatus>> check_exit_within(std::chrono::milliseconds timeout);
  // SIGTERM, then SIGKILL when it has not ended within `grace`.
  ExitStatus terminate(std::chrono::milliseconds grace);
  void signal(int signo);

 private:
  ChildProcess() = default;
  void close_fds();
  // The process waited for: the keeper of a child that runs behind one, else the child.
  pid_t waited() const { return m_keeper > 0 ? m_keeper : m_pid; }

  pid_t m_pid = -1;
  pid_t m_keeper = -1;
  bool m_group = false;
  std::optional<ExitStatus> m_status;
  int m_stdin = -1;
  int m_stdout = -1;
  int m_stderr = -1;
};

struct ProcessOutput {
  ExitStatus status;
  std::string out;
  std::string err;
  bool timed_out = false;  // killed at the limit (run_process_bounded)
};

// The error code of run_process when the program did not end in time.
inline constexpr std::string_view kProcessTimedOut = "process:timed_out";

// Runs a program to its end, collecting both outputs; stops it when `timeout` passes (the
// error then carries kProcessTimedOut).
Result<ProcessOutput> run_process(SpawnOptions options, std::chrono::milliseconds timeout,
                                  std::string_view input = {});

// As run_process, but a program still running at `timeout` is stopped and reaped,
// and what it wrote until then is answered with `timed_out` set.
Result<ProcessOutput> run_process_bounded(SpawnOptions options, std::chrono::milliseconds timeout,
                                          std::string_view input = {});

// Resolves a program name against PATH like the shell would; nullopt when not found.
std::optional<std::filesystem::path> find_program(std::string_view name);

}  // namespace quorvil::core
