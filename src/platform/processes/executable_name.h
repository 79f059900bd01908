// What /proc says about a running process's executable.
#pragma once

#include <filesystem>
#include <string>

namespace quorvil::platform {

// The file name of the process's executable (the target of /proc/<pid>/exe); empty when the
// process is gone or cannot be read (another user's). A program updated while it runs keeps
// its name.
std::string executable_name(const std::filesystem::path& process);
std::string executable_name(int pid, const std::filesystem::path& proc_root = "/proc");

}  // namespace quorvil::platform
