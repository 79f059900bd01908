/*
 * Forks a child that stops itself, then resumes it from one system call stop to the next and
 * counts the calls is_write_step lets through. At the wanted step the child is killed before the
 * kernel carries the call out; otherwise it goes on to its own end.
 */
#include "support/traced_kill.h"

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace quorvil::testing {
namespace {

// The calls a write makes whatever the state of the memory it inherited (the allocator's, the
// signal masks around the stop): not its steps.
bool is_write_step(std::uint64_t call) {
  constexpr long kOther[] = {SYS_brk, SYS_mmap, SYS_munmap, SYS_mremap, SYS_mprotect, SYS_madvise,
                             SYS_rt_sigprocmask, SYS_rt_sigaction, SYS_futex, SYS_getpid, SYS_gettid,
                             SYS_exit, SYS_exit_group};
  return std::ranges::find(kOther, static_cast<long>(call)) == std::end(kOther);
}

}  // namespace

int run_killed_at(const std::function<bool()>& write, int kill_at, const std::function<void()>& while_held) {
  const pid_t child = ::fork();
  if (child < 0) return -2;
  if (child == 0) {
    // _exit keeps the child from running the test program's exit handlers and destructors.
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(3);
    ::raise(SIGSTOP);
    ::_exit(write() ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return -2;
  ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int entered = 0;
  int pass_signal = 0;
  for (;;) {
    if (::ptrace(PTRACE_SYSCALL, child, nullptr, pass_signal) != 0) return -2;
    pass_signal = 0;
    if (::waitpid(child, &status, 0) != child) return -2;
    if (WIFEXITED(status)) return WEXITSTATUS(status) == 0 ? entered : -2;
    if (WIFSIGNALED(status)) return -2;
    // PTRACE_O_TRACESYSGOOD marks system call stops with 0x80. Any other stop is taken as a
    // signal's, passed on at the next resume, or the child would never get it.
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      pass_signal = WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info call{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof call, &call) <= 0) return -2;
    if (call.op != PTRACE_SYSCALL_INFO_ENTRY || !is_write_step(call.entry.nr)) continue;
    // Steps count from 0: kill_at 2 stops the third step after two were let through.
    if (entered++ == kill_at) {
      if (while_held) while_held();
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return -1;
    }
  }
}

}  // namespace quorvil::testing
