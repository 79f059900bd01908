// The start of a child that ends with the program (SpawnOptions::end_with_parent). The kernel
// sends a child its parent-death signal when the thread that forked it ends, not when the
// process does: a child forked from a pool or task thread would be killed when that thread
// goes, and one started with posix_spawn cannot set the signal at all. Such children are
// therefore forked from one thread of the program's own, started on first use and never
// ended (a forked copy of the program gets one of its own), and each sets SIGKILL as its
// parent-death signal before it runs its program.
#pragma once

#include <sys/types.h>

#include <expected>

namespace quorvil::core {

// What the forked child does before it runs its program. Everything here is ready before the
// fork: the child only makes calls that are safe between fork and exec.
struct LifelongStart {
  const char* program = nullptr;  // the path to run
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* cwd = nullptr;        // or none
  int stdio[3] = {-1, -1, -1};      // descriptors to put at 0, 1 and 2, or -1
  bool null_stdio[3] = {};          // /dev/null at a standard stream that gets no descriptor
  bool new_process_group = false;
};

// The child's pid once it runs its program, or the error number of what failed: the fork, or a
// step of the child before the program ran (its error number is reported over a pipe, and the
// child is reaped).
std::expected<pid_t, int> start_ending_with_program(const LifelongStart& start);

}  // namespace quorvil::core
