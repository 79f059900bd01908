// The start of a child that ends with the program (SpawnOptions::end_with_parent). The kernel
// sends a child its parent-death signal when the thread that started it ends, not when the
// process does: a child started from a pool or task thread would be killed when that thread
// goes, and one started with posix_spawn cannot set the signal at all. Such children are
// therefore started from one thread of the program's own (as posix_spawn starts a child: in
// the program's memory, which is not copied), started on first use and never
// ended (a forked copy of the program gets one of its own), and each sets its parent-death
// signal before it runs its program: SIGKILL for the child itself, or SIGTERM for the keeper
// the child runs behind (core/child_keeper.h), which ends it and everything it started.
#pragma once

#include <sys/types.h>

#include <expected>

namespace quorvil::core {

// What the child does before it runs the keeper. Everything here is ready before the start:
// the child only makes system calls until its program runs.
struct LifelongStart {
  const char* keeper = nullptr;   // the keeper program's path, or none: the child alone
  const char* program = nullptr;  // the path to run
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* cwd = nullptr;        // or none
  int stdio[3] = {-1, -1, -1};      // descriptors to put at 0, 1 and 2, or -1
  bool null_stdio[3] = {};          // /dev/null at a standard stream that gets no descriptor
  bool new_process_group = false;
  // Off: the same start without the parent-death signal, for a child that has to be forked
  // (posix_spawn cannot give it the descriptor limit the program started with) but may outlive it.
  bool end_with_program = true;
};

struct LifelongChild {
  pid_t pid = -1;     // the child that runs the program
  pid_t keeper = -1;  // its keeper, this program's child, which ends as it ended; or none
};

// The child once it runs its program, or the error number of what failed: the start, or a step
// of the keeper or the child before the program ran (reported over a pipe; the keeper is reaped).
std::expected<LifelongChild, int> start_ending_with_program(const LifelongStart& start);

}  // namespace quorvil::core
