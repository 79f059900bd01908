/*
 * Starts child processes with optional pipes, follows them until they end and collects what they
 * print. A start resolves the program, makes the pipes and takes one of two routes, posix_spawn or
 * the lifelong thread, after which the ChildProcess object owns the pid and the parent's pipe
 * ends. The exit status is stored once it has been collected, and the waiting and signalling
 * methods look at it first, so a reaped pid is neither waited for nor signalled again. The run
 * functions at the end build on this: feed the input, drain both outputs under one deadline, then
 * wait or terminate.
 */
#include "core/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <expected>
#include <fmt/format.h>
#include <map>
#include <utility>
#include <thread>

#include "core/descriptor_limit.h"
#include "core/environment.h"
#include "core/lifelong_spawn.h"

namespace quorvil::core {
namespace {

// Sets the code or the signal, not both: on Linux a raw 768 is exit code 3 and a raw 9 is death by
// signal 9.
ExitStatus decode_status(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
  return status;
}

// Inherited variables go in first so that the options can replace them, or remove them with an
// entry that has no value. The map keeps one value a name, and "A=b=c" is split at its first sign
// into A and "b=c".
std::vector<std::string> build_environment(const SpawnOptions& options) {
  std::map<std::string, std::string> vars;
  if (!options.clear_env) {
    for (const auto& text : environment_entries()) {
      std::string_view entry(text);
      auto eq = entry.find('=');
      if (eq == std::string_view::npos) continue;
      vars.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
  }
  for (const auto& [name, value] : options.env) {
    if (value) {
      vars[name] = *value;
    } else {
      vars.erase(name);
    }
  }
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

// Resetting to -1 makes a second close of the same variable harmless, which the cleanup and the
// destructor rely on.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The pid, or the error number of a start the system refused.
std::expected<pid_t, int> start_with_posix_spawn(const SpawnOptions& options, const std::filesystem::path& program,
                                                 std::vector<char*>& argv, std::vector<char*>& envp,
                                                 const int (&stdio)[3]) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd < 3; ++fd) {
    // The pipes are made close-on-exec; the copies at 0, 1 and 2 are not, so these are what the
    // new program keeps.
    if (stdio[fd] >= 0) posix_spawn_file_actions_adddup2(&actions, stdio[fd], fd);
  }
  if (options.null_stdio) {
    for (int fd = 0; fd < 3; ++fd) {
      if (stdio[fd] < 0) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    }
  }
  // Nothing else of this process goes along: whatever this program or a library holds open
  // without close-on-exec stays here. A descriptor handed on purpose is one put at 0, 1 or 2.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  if (options.cwd) posix_spawn_file_actions_addchdir_np(&actions, options.cwd->c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A blocked or ignored signal stays so across exec. Clearing the mask and restoring these three
  // defaults lets SIGTERM end a child even if this process ignores it.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t empty_mask, default_signals;
  sigemptyset(&empty_mask);
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  sigaddset(&default_signals, SIGTERM);
  sigaddset(&default_signals, SIGINT);
  posix_spawnattr_setsigmask(&attr, &empty_mask);
  posix_spawnattr_setsigdefault(&attr, &default_signals);
  if (options.new_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 means a new group numbered like the child's own pid, which is why signal() can
    // address the group as -m_pid.
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(rc);
  return pid;
}

// The same start, forked from the program's lifelong thread, behind the keeper when one is named.
std::expected<LifelongChild, int> start_ending_with_parent(const SpawnOptions& options,
                                                           const std::filesystem::path& program,
                                                           std::vector<char*>& argv, std::vector<char*>& envp,
                                                           const int (&stdio)[3]) {
  LifelongStart start;
  start.keeper = options.keeper ? options.keeper->c_str() : nullptr;
  start.program = program.c_str();
  start.argv = argv.data();
  start.envp = envp.data();
  start.cwd = options.cwd ? options.cwd->c_str() : nullptr;
  for (int fd = 0; fd < 3; ++fd) {
    start.stdio[fd] = stdio[fd];
    start.null_stdio[fd] = options.null_stdio && stdio[fd] < 0;
  }
  start.new_process_group = options.new_process_group;
  start.end_with_program = options.end_with_parent;
  return start_ending_with_program(start);
}

}  // namespace

// A name with a slash is tested as a path and not looked up in PATH. Otherwise the first PATH
// folder with an executable regular file of that name wins, and empty PATH entries are skipped.
std::optional<std::filesystem::path> find_program(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    std::filesystem::path p(name);
    if (::access(p.c_str(), X_OK) == 0) return p;
    return std::nullopt;
  }
  const std::string path_env = environment_variable("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  std::string_view path = path_env;
  while (!path.empty()) {
    auto colon = path.find(':');
    auto dir = path.substr(0, colon);
    // "/usr/bin:/bin" gives "/usr/bin" and leaves "/bin"; the next turn finds no colon, takes the
    // rest and leaves an empty view that ends the loop.
    path = colon == std::string_view::npos ? std::string_view{} : path.substr(colon + 1);
    if (dir.empty()) continue;
    auto candidate = std::filesystem::path(dir) / name;
    std::error_code ec;
    // Folders also pass the X_OK test when they may be entered, so the file type is checked as
    // well.
    if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

Result<ChildProcess> ChildProcess::spawn(const SpawnOptions& options) {
  if (options.argv.empty()) return fail("cannot start a process without a program");
  auto program = find_program(options.argv[0]);
  if (!program) return fail(fmt::format("program not found: {}", options.argv[0]));

  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  auto cleanup = [&] {
    for (int* p : {in_pipe, out_pipe, err_pipe}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
  };
  if ((options.pipe_stdin && ::pipe2(in_pipe, O_CLOEXEC) != 0) ||
      (options.pipe_stdout && ::pipe2(out_pipe, O_CLOEXEC) != 0) ||
      (options.pipe_stderr && ::pipe2(err_pipe, O_CLOEXEC) != 0)) {
    // The number is saved before cleanup, whose close calls may change errno. Cleanup skips the
    // pipes not made, since their ends are still -1.
    int err = errno;
    cleanup();
    return fail(fmt::format("cannot create pipes: {}", std::strerror(err)));
  }

  std::vector<char*> argv;
  for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The pointers in envp lead into these strings and those in argv into the options, so both must
  // stay unchanged until the start is done.
  auto env_strings = build_environment(options);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  // An entry below 0 means no redirection: the stream is inherited, or opened on /dev/null when
  // null_stdio is set. A requested pipe takes precedence over a descriptor given in the options.
  const int stdio[3] = {in_pipe[0], options.pipe_stdout ? out_pipe[1] : options.stdout_fd,
                        options.pipe_stderr ? err_pipe[1] : options.stderr_fd};
  std::expected<LifelongChild, int> started = std::unexpected(0);
  // posix_spawn cannot lower the child's descriptor limit to the one the program started with.
  if (options.end_with_parent || descriptor_limit_raised()) {
    started = start_ending_with_parent(options, *program, argv, envp, stdio);
  } else if (auto pid = start_with_posix_spawn(options, *program, argv, envp, stdio)) {
    started = LifelongChild{*pid, -1};
  } else {
    started = std::unexpected(pid.error());
  }
  if (!started) {
    cleanup();
    const int rc = started.error();
    return fail(fmt::format("cannot start {}: {}", options.argv[0], std::strerror(rc)),
                fmt::format("{}{}", kSpawnErrnoCode, rc));
  }

  ChildProcess child;
  child.m_pid = started->pid;
  child.m_keeper = started->keeper;
  child.m_group = options.new_process_group;
  // The child has its own copies of these ends. If this process kept the write ends open, reading
  // the child's output would never reach end of file.
  close_fd(in_pipe[0]);
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  child.m_stdin = in_pipe[1];
  child.m_stdout = out_pipe[0];
  child.m_stderr = err_pipe[0];
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    close_fds();
    // The source is left with pid -1 and no descriptors, so its destructor neither kills nor
    // closes what has moved here.
    m_pid = std::exchange(other.m_pid, -1);
    m_keeper = std::exchange(other.m_keeper, -1);
    m_group = other.m_group;
    m_status = std::exchange(other.m_status, std::nullopt);
    m_stdin = std::exchange(other.m_stdin, -1);
    m_stdout = std::exchange(other.m_stdout, -1);
    m_stderr = std::exchange(other.m_stderr, -1);
  }
  return *this;
}

// A child whose end has not been collected is killed and then waited for, so none is left running
// or as a zombie; destruction can therefore block for a moment.
ChildProcess::~ChildProcess() {
  close_fds();
  if (m_pid > 0 && !m_status) {
    signal(SIGKILL);
    wait();
  }
}

void ChildProcess::close_fds() {
  close_fd(m_stdin);
  close_fd(m_stdout);
  close_fd(m_stderr);
}

Status ChildProcess::write_stdin(std::string_view data) {
  if (m_stdin < 0) return fail("the process has no open standard input");
  // A pipe may accept only part of the data, so the loop goes on with the rest; an interrupted
  // write is repeated from the same place.
  while (!data.empty()) {
    ssize_t n = ::write(m_stdin, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(fmt::format("cannot write to the process: {}", std::strerror(errno)));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return ok();
}

void ChildProcess::close_stdin() { close_fd(m_stdin); }

// Asks without blocking. A failed waitpid looks the same as a child still running; check_exit is
// the variant that reports the failure.
std::optional<ExitStatus> ChildProcess::try_wait() {
  if (m_status || m_pid <= 0) return m_status;
  int raw = 0;
  pid_t r = ::waitpid(waited(), &raw, WNOHANG);
  if (r == waited()) m_status = decode_status(raw);
  return m_status;
}

Result<std::optional<ExitStatus>> ChildProcess::check_exit() {
  if (m_status || m_pid <= 0) return m_status;
  int raw = 0;
  pid_t r = 0;
  do {
    // With WNOHANG a result of 0 means still running, so the stored status stays empty and is
    // returned as such.
    r = ::waitpid(waited(), &raw, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return fail(fmt::format("cannot ask whether process {} ended: {}", m_pid, std::strerror(errno)));
  if (r == waited()) m_status = decode_status(raw);
  return m_status;
}

// Blocks until the child ends. Without a child, or when waitpid fails, the answer is an empty
// status that is not stored.
ExitStatus ChildProcess::wait() {
  if (m_status || m_pid <= 0) return m_status.value_or(ExitStatus{});
  int raw = 0;
  while (::waitpid(waited(), &raw, 0) < 0) {
    if (errno != EINTR) return ExitStatus{};
  }
  m_status = decode_status(raw);
  return *m_status;
}

// An empty result covers both a timeout and a failed check; callers that must tell them apart use
// check_exit_within.
std::optional<ExitStatus> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
  auto status = check_exit_within(timeout);
  return status ? *status : std::nullopt;
}

Result<std::optional<ExitStatus>> ChildProcess::check_exit_within(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  auto pause = std::chrono::milliseconds(1);
  while (true) {
    // The check comes before the deadline test, so a timeout of 0 still asks once.
    auto status = check_exit();
    if (!status || *status) return status;
    if (std::chrono::steady_clock::now() >= deadline) return std::optional<ExitStatus>{};
    std::this_thread::sleep_for(pause);
    // The pauses run 1, 2, 4, 8, 16 and then 20 ms: quick children are noticed early and slow ones
    // cost few wakeups. The return can come up to about one pause after the deadline.
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

// Asks politely first: SIGTERM, up to the grace time to end, then SIGKILL and a blocking wait. A
// child that has already ended gets no signal.
ExitStatus ChildProcess::terminate(std::chrono::milliseconds grace) {
  if (auto status = try_wait()) return *status;
  signal(SIGTERM);
  if (auto status = wait_for(grace)) return *status;
  signal(SIGKILL);
  return wait();
}

void ChildProcess::signal(int signo) {
  // After the child is reaped the system may give its pid to another process, so nothing is sent
  // once a status is stored.
  if (m_pid <= 0 || m_status) return;
  // A kept child is the keeper's to reap: once the keeper has ended, its pid is no longer its own.
  if (m_keeper > 0 && try_wait()) return;
  if (m_group) {
    ::kill(-m_pid, signo);
  } else {
    ::kill(m_pid, signo);
  }
}

// Running out of time is not an error here: the result carries timed_out, the final status and the
// output read so far. Errors are left for a failed start or a failed poll.
Result<ProcessOutput> run_process_bounded(SpawnOptions options, std::chrono::milliseconds timeout,
                                          std::string_view input) {
  options.pipe_stdin = true;
  options.pipe_stdout = true;
  options.pipe_stderr = true;
  auto child = QV_TRY(ChildProcess::spawn(options));
  ProcessOutput output;
  if (!input.empty()) {
    // Inputs handed here are small; a child that does not read them fails the write.
    (void)child.write_stdin(input);
  }
  // Without this end of file a child that reads its input to the end would wait until the timeout.
  child.close_stdin();
  auto stop_late = [&child, &output] {
    output.status = child.terminate(std::chrono::milliseconds(500));
    output.timed_out = true;
    return output;
  };

  auto deadline = std::chrono::steady_clock::now() + timeout;
  int fds[2] = {child.stdout_fd(), child.stderr_fd()};
  std::string* sinks[2] = {&output.out, &output.err};
  bool open[2] = {true, true};
  char buffer[8192];
  // Both pipes are drained in one loop, because a child blocked on a full error pipe would never
  // finish the output pipe if they were read in turn. The loop ends when both are closed, which
  // can be later or earlier than the child's exit.
  while (open[0] || open[1]) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return stop_late();
    pollfd pfds[2];
    nfds_t n = 0;
    int index[2];
    for (int i = 0; i < 2; ++i) {
      if (open[i]) {
        pfds[n] = {fds[i], POLLIN, 0};
        // Closed pipes are left out of the poll list, so its slots are mapped back: with only
        // stderr open, slot 0 has index 1 and its bytes go to output.err.
        index[n++] = i;
      }
    }
    int rc = ::poll(pfds, n, static_cast<int>(left.count()));
    if (rc < 0 && errno != EINTR) return fail(fmt::format("poll failed: {}", std::strerror(errno)));
    // An interrupted poll gives rc -1 and skips this loop; the next turn computes the remaining
    // time afresh.
    for (nfds_t k = 0; rc > 0 && k < n; ++k) {
      // A hang-up can come with data still in the pipe, so it is read too; the pipe counts as
      // closed only when read returns 0 or a real error.
      if (!(pfds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = ::read(pfds[k].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[index[k]]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        open[index[k]] = false;
      }
    }
  }
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // A child may close its outputs and keep running, so it gets what is left of the same deadline;
  // a negative rest becomes 0, which still checks once.
  auto status = child.wait_for(std::max(left, std::chrono::milliseconds(0)));
  if (!status) return stop_late();
  output.status = *status;
  return output;
}

// Turns a timeout into an error with its own code, dropping the partial output; a nonzero exit
// code still counts as a result.
Result<ProcessOutput> run_process(SpawnOptions options, std::chrono::milliseconds timeout,
                                  std::string_view input) {
  // Copied now because the options are moved away before the message needs the name.
  const std::string program = options.argv.empty() ? std::string() : options.argv[0];
  auto output = QV_TRY(run_process_bounded(std::move(options), timeout, input));
  if (output.timed_out) {
    return fail(fmt::format("{} did not finish within {} ms", program, timeout.count()), std::string(kProcessTimedOut));
  }
  return output;
}

}  // namespace quorvil::core
