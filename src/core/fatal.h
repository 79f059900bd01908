// Ending the process when the start cannot go on.
#pragma once

#include <string_view>

namespace quorvil::core {

// Exit status of a start that stopped with a fatal error.
inline constexpr int kFatalExitStatus = 1;

// Writes `message` to standard error and ends the process with `status`.
[[noreturn]] void fatal_error(std::string_view message, int status = kFatalExitStatus);

}  // namespace quorvil::core
