#include "core/lifelong_spawn.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/child_keeper.h"
#include "core/descriptor_limit.h"

namespace quorvil::core {
namespace {

// The child's code runs on its own stack in the program's memory: no sanitizer bookkeeping of the
// program's (such as a thread's stack of frames) may change there.
#define QV_CHILD_CODE __attribute__((no_sanitize("address")))

// The thread the children that end with the program are started from. It is started with every
// signal blocked, so that no handler of the program's ever runs on it, and it is never ended:
// the object is left to the end of the process on purpose.
class LifelongThread {
 public:
  LifelongThread() : m_owner(::getpid()) {
    sigset_t all;
    sigset_t before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
    std::thread([this] { serve(); }).detach();
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }

  pid_t owner() const { return m_owner; }

  // Runs `job` on the thread and waits for it. The record of its end is shared with the queued
  // call, which the thread still holds after telling: the waiter may return and go before the
  // thread has finished with the record.
  void run(const std::function<void()>& job) {
    struct Finish {
      std::mutex mutex;
      std::condition_variable told;
      bool done = false;
    };
    auto finish = std::make_shared<Finish>();
    {
      std::lock_guard lock(m_mutex);
      m_jobs.emplace_back([&job, finish] {
        job();
        {
          std::lock_guard done_lock(finish->mutex);
          finish->done = true;
        }
        finish->told.notify_one();
      });
    }
    m_wake.notify_one();
    std::unique_lock wait_lock(finish->mutex);
    finish->told.wait(wait_lock, [&finish] { return finish->done; });
  }

 private:
  [[noreturn]] void serve() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return !m_jobs.empty(); });
        job = std::move(m_jobs.front());
        m_jobs.pop_front();
      }
      job();
    }
  }

  const pid_t m_owner;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_jobs;
};

// The thread of this process. A forked copy of the program has none of its parent's threads:
// it starts one of its own (the parent's record is left as it is).
LifelongThread& lifelong_thread() {
  static std::atomic<LifelongThread*> current{nullptr};
  static std::mutex creating;
  LifelongThread* thread = current.load();
  if (thread != nullptr && thread->owner() == ::getpid()) return *thread;
  std::lock_guard lock(creating);
  thread = current.load();
  if (thread == nullptr || thread->owner() != ::getpid()) {
    thread = new LifelongThread();
    current.store(thread);
  }
  return *thread;
}

// In the child: only system calls, on the child's own stack. It shares this program's memory
// until its program runs (see start_in_shared_memory), so it writes nothing of the program's.
[[noreturn]] QV_CHILD_CODE void report_and_end(int report, int error) {
  const KeeperReport answer{-1, error};
  [[maybe_unused]] auto written = ::write(report, &answer, sizeof answer);
  ::_exit(127);
}

QV_CHILD_CODE void put_standard_streams(const LifelongStart& start, int report) {
  for (int fd = 0; fd < 3; ++fd) {
    int source = start.stdio[fd];
    if (source < 0 && start.null_stdio[fd]) {
      source = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      if (source < 0) report_and_end(report, errno);
    }
    if (source < 0) continue;
    if (source == fd) {
      if (::fcntl(fd, F_SETFD, 0) != 0) report_and_end(report, errno);
    } else if (::dup2(source, fd) < 0) {
      report_and_end(report, errno);
    }
  }
}

// Every descriptor above the standard streams closes but the report pipe, which closes itself
// as the program runs (or, in the keeper, is handed on by number): the child holds none of this
// program's files, sockets or pipes, whether or not they were opened close-on-exec.
QV_CHILD_CODE void close_inherited(int report) {
  if (report > STDERR_FILENO + 1 && ::close_range(STDERR_FILENO + 1, report - 1, 0) != 0) {
    for (int fd = STDERR_FILENO + 1; fd < report; ++fd) ::close(fd);
  }
  // Not closefrom: where the kernel lacks close_range, it lists the descriptors with the
  // program's allocator, which the child must not touch.
  const int first = std::max(report + 1, STDERR_FILENO + 1);
  if (::close_range(static_cast<unsigned>(first), ~0U, 0) != 0) {
    rlimit limit{};
    // The child has the limit the program started with by now.
    const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? std::min<rlim_t>(limit.rlim_cur, 1 << 20) : 1024;
    for (rlim_t fd = static_cast<rlim_t>(first); fd < last; ++fd) ::close(static_cast<int>(fd));
  }
}

// The program's signal handlers are not the child's: each handled signal, and the three the
// program may ignore (SIGPIPE, SIGTERM, SIGINT), gets its default action back; none is blocked.
QV_CHILD_CODE void default_signals() {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  ::sigemptyset(&standard.sa_mask);
  for (int signo = 1; signo < NSIG; ++signo) {
    struct sigaction now {};
    if (::sigaction(signo, nullptr, &now) != 0) continue;
    const bool handled = now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN;
    if (handled || signo == SIGPIPE || signo == SIGTERM || signo == SIGINT) ::sigaction(signo, &standard, nullptr);
  }
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The child itself, killed when the program ends.
[[noreturn]] QV_CHILD_CODE void run_child(const LifelongStart& start, pid_t parent, int report) {
  if (start.end_with_program) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) report_and_end(report, errno);
    // The program ended between the start and the line above: nothing would send the signal now.
    if (::getppid() != parent) ::_exit(127);
  }
  if (const int error = restore_started_descriptor_limit()) report_and_end(report, error);
  if (start.new_process_group && ::setpgid(0, 0) != 0) report_and_end(report, errno);
  put_standard_streams(start, report);
  close_inherited(report);
  if (start.cwd != nullptr && ::chdir(start.cwd) != 0) report_and_end(report, errno);
  default_signals();
  ::execve(start.program, start.argv, start.envp);
  report_and_end(report, errno);
}

// The keeper, with the child's streams, folder and environment, this program's end as its
// parent-death signal and every signal still blocked, as the lifelong thread has them; the
// keeper reports the child's pid on the same pipe.
[[noreturn]] QV_CHILD_CODE void run_keeper(const LifelongStart& start, char* const* keeper_argv, pid_t parent,
                                           int report) {
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) report_and_end(report, errno);
  if (::getppid() != parent) ::_exit(127);
  if (const int error = restore_started_descriptor_limit()) report_and_end(report, error);
  put_standard_streams(start, report);
  close_inherited(report);
  if (start.cwd != nullptr && ::chdir(start.cwd) != 0) report_and_end(report, errno);
  if (::fcntl(report, F_SETFD, 0) != 0) report_and_end(report, errno);
  ::execve(start.keeper, keeper_argv, start.envp);
  report_and_end(report, errno);
}

struct ChildStart {
  const LifelongStart* start;
  char* const* keeper_argv;  // or none: the child alone
  pid_t parent;
  int report;
};

QV_CHILD_CODE int run_started(void* argument) {
  const auto& child = *static_cast<const ChildStart*>(argument);
  if (child.keeper_argv != nullptr) run_keeper(*child.start, child.keeper_argv, child.parent, child.report);
  run_child(*child.start, child.parent, child.report);
}

// Starts the child as posix_spawn does: in this program's memory, on a stack of its own, while
// the calling thread waits until the child's program runs or the child has ended. A fork would
// copy the program's page tables and mark every page it has written to be copied on its next
// write, which a large program then pays for in page faults on each start; the child here
// copies nothing. Its signal handlers are its own (no CLONE_SIGHAND), and the calling thread
// has every signal blocked, so none of the program's handlers runs in the child.
pid_t start_in_shared_memory(ChildStart& child) {
  constexpr std::size_t kStack = 256 * 1024;
  void* stack = ::mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return -1;
  const pid_t pid = ::clone(run_started, static_cast<char*>(stack) + kStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &child);
  const int error = errno;
  ::munmap(stack, kStack);
  errno = error;
  return pid;
}

// The keeper's arguments (core/child_keeper.h), made before the start: they point into `lead`.
std::vector<char*> keeper_arguments(const LifelongStart& start, std::vector<std::string>& lead) {
  std::vector<char*> arguments;
  for (std::string& text : lead) arguments.push_back(text.data());
  for (char* const* arg = start.argv; *arg != nullptr; ++arg) arguments.push_back(*arg);
  arguments.push_back(nullptr);
  return arguments;
}

}  // namespace

std::expected<LifelongChild, int> start_ending_with_program(const LifelongStart& start) {
  int report[2] = {-1, -1};
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(errno);
  const pid_t parent = ::getpid();
  const bool kept = start.keeper != nullptr;
  std::vector<std::string> lead = {std::string(kKeeperName), std::to_string(report[1]), std::to_string(parent),
                                   start.new_process_group ? "1" : "0", start.program};
  const std::vector<char*> keeper_argv = kept ? keeper_arguments(start, lead) : std::vector<char*>{};
  pid_t pid = -1;
  int fork_error = 0;
  lifelong_thread().run([&] {
    ChildStart child{&start, kept ? keeper_argv.data() : nullptr, parent, report[1]};
    pid = start_in_shared_memory(child);
    if (pid < 0) fork_error = errno;
  });
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return std::unexpected(fork_error);
  }
  // As the child does itself: whichever runs first, the group exists before anyone signals it.
  if (!kept && start.new_process_group) ::setpgid(pid, pid);
  // The pipe closes when the program runs; before that it carries an error, or, from the keeper,
  // the child's pid. Nothing read from the child alone (or, which a pipe never does, a failed
  // read) means its program runs; nothing from a keeper, that it ended first (the program was
  // ending).
  KeeperReport answer;
  ssize_t got = 0;
  do {
    got = ::read(report[0], &answer, sizeof answer);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  const bool whole = got == static_cast<ssize_t>(sizeof answer);
  if (!kept && got <= 0) return LifelongChild{pid, -1};
  if (kept && whole && answer.error == 0 && answer.pid > 0) return LifelongChild{answer.pid, pid};
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return std::unexpected(whole && answer.error != 0 ? answer.error : EIO);
}

}  // namespace quorvil::core
