// The keeper of a child that ends with the program (SpawnOptions::end_with_parent): a small
// program of its own (keeper/, installed beside the agent server) that stands between this
// program and the child. The kernel's parent-death signal ends only the child itself, and what
// the child starts may leave its process group and session (an agent server's tools run in
// sessions of their own): the keeper takes in, as a child subreaper, everything below it that
// loses its parent, and when the child ends, or this program does, however it ends, it kills
// every process below it, then ends as the child ended. It is started with this program's
// death as its parent-death signal (SIGTERM), every signal blocked, and the child's standard
// streams, folder and environment, as
//
//   quorvil-keeper <report fd> <program pid> <group: 0 or 1> <path> <argv[0]> <argument>...
//
// and runs <path> with the arguments from <argv[0]> on, in a process group of its own when
// <group> is 1.
#pragma once

#include <sys/types.h>

#include <string_view>

namespace quorvil::core {

// The keeper's program and command name (/proc/<pid>/comm).
inline constexpr std::string_view kKeeperName = "quorvil-keeper";
// The arguments before the child's path.
inline constexpr int kKeeperLeadArguments = 4;

// What the keeper, or the start before it runs, writes on the report descriptor once the child
// runs its program: its pid, or the error number of the step that failed (the keeper then ends).
struct KeeperReport {
  pid_t pid = -1;
  int error = 0;
};

}  // namespace quorvil::core
