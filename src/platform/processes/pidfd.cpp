#include "platform/processes/pidfd.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace quorvil::platform {

int open_pidfd(int pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace quorvil::platform
