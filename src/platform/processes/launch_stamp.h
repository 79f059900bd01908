// When a process started, as the bits of a double of seconds since 1970: a process id reused
// by a program started again gets another stamp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quorvil::platform {

// /proc/<pid>/stat's start (clock ticks after boot) over the ticks a second, plus /proc/stat's
// boot time; none when the process is gone or either file cannot be read.
std::optional<std::uint64_t> process_launch_stamp(int pid, const std::filesystem::path& proc_root = "/proc");

// The same start as whole seconds since 1970 and the microseconds past them.
struct ProcessStart {
  std::uint64_t seconds = 0;
  std::uint64_t micros = 0;
  bool operator==(const ProcessStart&) const = default;
};
std::optional<ProcessStart> process_start(int pid, const std::filesystem::path& proc_root = "/proc");

}  // namespace quorvil::platform
