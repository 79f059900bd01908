// A process's state as the kernel reports it in /proc.
#pragma once

#include <sys/types.h>

namespace quorvil::testing {

// The state letter of the process (R running, S sleeping, D in an uninterruptible wait, T
// stopped, Z a zombie, ...), or 0 when there is no such process.
char process_state(pid_t pid);

// Whether the process has stopped on the stop signal sent to it: the signal only marks it, and
// a process inside a system call (a flush to disk, say) stops when the call returns.
bool wait_stopped(pid_t pid);

}  // namespace quorvil::testing
