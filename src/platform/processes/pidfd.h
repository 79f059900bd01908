// A descriptor that tells of a process's end: it reads as ready once the process has ended,
// and it keeps meaning that process even after its id is given to another one.
#pragma once

namespace quorvil::platform {

// A close-on-exec pidfd of the process `pid`; -1 with errno set when none can be had (an
// older kernel, no descriptors left, no such process). The caller closes it.
int open_pidfd(int pid);

}  // namespace quorvil::platform
