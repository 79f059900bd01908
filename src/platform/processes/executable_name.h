// What /proc says about a running process: its executable and its parent, and whether it is a
// thread of the kernel. The questions ending in "_at" name the process by its folder's name
// (its pid in decimal) under an open /proc folder, so that no path is looked up from the root.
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

std::string executable_name_at(int proc, std::string_view process);
std::optional<int> parent_pid_at(int proc, std::string_view process);
// True when the process's stat flags mark a thread of the kernel (PF_KTHREAD).
bool is_kernel_thread_at(int proc, std::string_view process);

}  // namespace quorvil::platform
