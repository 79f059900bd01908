// The keeper of a child that ends with the program: starts the child, reports, keeps it and
// what it leaves behind, and ends them all (core/child_keeper.h).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "core/child_keeper.h"

namespace {

using quorvil::core::KeeperReport;

// The child's report to the keeper: an error number before it ran its program.
[[noreturn]] void end_with_error(int report, int error) {
  [[maybe_unused]] auto written = ::write(report, &error, sizeof error);
  ::_exit(127);
}

// The keeper's report to the program, then its end.
[[noreturn]] void keeper_failed(int report, int error) {
  const KeeperReport answer{-1, error};
  [[maybe_unused]] auto written = ::write(report, &answer, sizeof answer);
  ::_exit(127);
}

// The whole decimal number `text`, or -1.
long number_of(std::string_view text) {
  long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return text.empty() || ec != std::errc{} || end != text.data() + text.size() || value < 0 ? -1 : value;
}

// The signals the program may ignore (SIGPIPE, SIGTERM, SIGINT) get their default action back,
// as every other one has after the keeper's start; none is blocked.
void default_signals() {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  ::sigemptyset(&standard.sa_mask);
  for (int signo : {SIGPIPE, SIGTERM, SIGINT, SIGCHLD}) ::sigaction(signo, &standard, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void run_child(char** argv, bool group, pid_t keeper, int report) {
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) end_with_error(report, errno);
  // The keeper ended between the fork and the line above: nothing would send the signal now.
  if (::getppid() != keeper) ::_exit(127);
  if (group && ::setpgid(0, 0) != 0) end_with_error(report, errno);
  default_signals();
  ::execve(argv[0], argv + 1, environ);
  end_with_error(report, errno);
}

// The parent of `pid` as /proc/<pid>/stat gives it, or -1.
pid_t parent_of(const char* pid) {
  char path[40] = "/proc/";
  const std::size_t length = std::strlen(pid);
  if (length > 20) return -1;
  std::memcpy(path + 6, pid, length);
  std::memcpy(path + 6 + length, "/stat", 6);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  // "<pid> (<name>) <state> <ppid> ...": the name is short, and nothing after it holds a ')'.
  char text[256];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return -1;
  const std::string_view stat(text, static_cast<std::size_t>(got));
  const std::size_t close = stat.rfind(')');
  if (close == std::string_view::npos || close + 4 >= stat.size()) return -1;
  std::string_view rest = stat.substr(close + 4);
  return static_cast<pid_t>(number_of(rest.substr(0, rest.find(' '))));
}

// Kills and reaps every process whose parent is the keeper, but the child: the ones it took in.
// True when there was one (its own children have become the keeper's since).
bool end_taken_in(pid_t self, pid_t child) {
  const int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  bool found = false;
  alignas(dirent64) char buffer[4096];
  for (ssize_t got; (got = ::getdents64(dir, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      const long pid = number_of(entry->d_name);
      if (pid <= 0 || pid == child || parent_of(entry->d_name) != self) continue;
      ::kill(static_cast<pid_t>(pid), SIGKILL);
      while (::waitpid(static_cast<pid_t>(pid), nullptr, 0) < 0 && errno == EINTR) {
      }
      found = true;
    }
  }
  ::close(dir);
  return found;
}

// Whether the child has ended (it is left unreaped, so that its pid and group stay its own);
// reaps the processes taken in that ended meanwhile.
bool child_ended(pid_t child) {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
    if (info.si_pid == 0) return false;
    if (info.si_pid == child) return true;
    while (::waitpid(info.si_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

// Ends the keeper as the child ended: with its exit code, or by its signal (without a core file).
[[noreturn]] void end_as(int status) {
  if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
  const int signo = WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL;
  const struct rlimit none {};
  ::setrlimit(RLIMIT_CORE, &none);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  ::sigemptyset(&standard.sa_mask);
  ::sigaction(signo, &standard, nullptr);
  sigset_t only;
  ::sigemptyset(&only);
  ::sigaddset(&only, signo);
  ::kill(::getpid(), signo);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::_exit(128 + signo);
}

// Waits, every signal held, for the child's end or the program's (SIGTERM, the keeper's
// parent-death signal), then ends the child, its group and everything taken in.
[[noreturn]] void keep(pid_t self, pid_t child, bool group) {
  sigset_t wanted;
  ::sigemptyset(&wanted);
  ::sigaddset(&wanted, SIGCHLD);
  ::sigaddset(&wanted, SIGTERM);
  for (;;) {
    const int signo = ::sigwaitinfo(&wanted, nullptr);
    if (signo == SIGTERM) break;
    if (signo == SIGCHLD && child_ended(child)) break;
  }
  if (group) ::kill(-child, SIGKILL);
  ::kill(child, SIGKILL);
  // Once the child has ended, what it left running has been handed to the keeper.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  while (end_taken_in(self, child)) {
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  end_as(status);
}

// Standard streams on /dev/null and nothing else open: the keeper holds none of the child's
// files, sockets or pipes.
void release_descriptors() {
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
  }
  if (::close_range(3, ~0U, 0) == 0) return;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  for (rlim_t fd = 3; fd < limit.rlim_cur && fd < (1u << 20); ++fd) ::close(static_cast<int>(fd));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < quorvil::core::kKeeperLeadArguments + 2) return 2;
  const long report_fd = number_of(argv[1]);
  const long program = number_of(argv[2]);
  const std::string_view group = argv[3];
  if (report_fd < 0 || report_fd > 1 << 20 || program <= 0 || (group != "0" && group != "1")) return 2;
  const int report = static_cast<int>(report_fd);
  // The program ended before the keeper ran: nothing would tell it now.
  if (::getppid() != static_cast<pid_t>(program)) ::_exit(127);
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) keeper_failed(report, errno);
  // A signal meant for the program's group (Ctrl+C in its terminal) is not the keeper's.
  if (::setpgid(0, 0) != 0) keeper_failed(report, errno);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  ::sigemptyset(&standard.sa_mask);
  ::sigaction(SIGCHLD, &standard, nullptr);
  ::sigaction(SIGTERM, &standard, nullptr);
  if (::fcntl(report, F_SETFD, FD_CLOEXEC) != 0) keeper_failed(report, errno);

  int started[2] = {-1, -1};
  if (::pipe2(started, O_CLOEXEC) != 0) keeper_failed(report, errno);
  const pid_t self = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) keeper_failed(report, errno);
  if (child == 0) {
    ::close(started[0]);
    run_child(argv + quorvil::core::kKeeperLeadArguments, group == "1", self, started[1]);
  }
  ::close(started[1]);
  // The pipe closes when the child runs its program; before that it carries an error.
  int error = 0;
  ssize_t got = 0;
  do {
    got = ::read(started[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  ::close(started[0]);
  if (got > 0) {
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    keeper_failed(report, got == static_cast<ssize_t>(sizeof error) ? error : EIO);
  }
  const KeeperReport answer{child, 0};
  [[maybe_unused]] auto written = ::write(report, &answer, sizeof answer);
  release_descriptors();
  keep(self, child, group == "1");
}
