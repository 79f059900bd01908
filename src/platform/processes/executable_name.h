// What /proc says about a running process: its executable and its parent.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvil::platform {

// The file name of the process's executable (the target of /proc/<pid>/exe); empty when the
// process is gone or cannot be read (another user's). A program updated while it runs keeps
// its name.
std::string executable_name(const std::filesystem::path& process);
std::string executable_name(int pid, const std::filesystem::path& proc_root = "/proc");

// A process id written in decimal, above 0, and nothing else.
std::optional<int> parse_pid(std::string_view text);
// The parent's process id; none when the process is gone or cannot be read.
std::optional<int> parent_pid(const std::filesystem::path& process);
std::optional<int> parent_pid(int pid, const std::filesystem::path& proc_root = "/proc");

}  // namespace quorvil::platform
