// The read-only process that confirms an interrupted meeting on its own: started by the
// interruption run of this same program with the check root, it checks where it runs from
// and where the root lies, reads the recovery probe the run left, verifies the meeting
// against it without writing anything and prints one compact readback line. The process
// entry has already checked the arguments, the environment and the root's marker.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/error.h"

namespace quorvil::selfcheck {

struct ReadbackProcess {
  std::filesystem::path executable;  // as /proc/self/exe names it
  std::optional<std::filesystem::path> checkout;
  pid_t pid = 0;
  pid_t parent_pid = 0;
};

// The line to print (ending in a line feed), or the refusal; the failure's text is not shown.
core::Result<std::string> recovery_readback_line(const std::filesystem::path& root, const ReadbackProcess& process);

// Prints the line and answers 0, or prints nothing and answers 1.
int run_recovery_readback(const std::filesystem::path& root);

}  // namespace quorvil::selfcheck
