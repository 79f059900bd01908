#include "platform/processes/executable_name.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>

#include "core/file_io.h"

namespace quorvil::platform {
namespace {

// Read for each process the meeting observer is shown, and for every process at each scan
// of the participant reader: plain system calls into buffers of their own, no stream or path
// objects on the way.
std::string entry_of(std::string_view process, std::string_view entry) {
  std::string name(process);
  name += '/';
  name += entry;
  return name;
}

// The process's stat line; empty when it cannot be read.
std::string read_stat(int proc, std::string_view process) {
  int descriptor;
  do {
    descriptor = ::openat(proc, entry_of(process, "stat").c_str(), O_RDONLY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  core::UniqueFd fd(descriptor);
  std::string stat;
  if (fd.get() < 0) return stat;
  std::array<char, 1024> chunk{};
  for (;;) {
    const auto got = ::read(fd.get(), chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    stat.append(chunk.data(), static_cast<std::size_t>(got));
  }
  return stat;
}

// Field `number` (from 3, the state) of a stat line, counted after the command name in
// parentheses (which may hold spaces and parentheses of its own).
std::string_view stat_field(std::string_view stat, int number) {
  const auto close = stat.rfind(')');
  if (close == std::string_view::npos) return {};
  std::size_t start = close + 1;
  for (int field = 3; field <= number; ++field) {
    if (start >= stat.size() || stat[start] != ' ') return {};
    const auto end = stat.find(' ', start + 1);
    if (field == number) return stat.substr(start + 1, end == std::string_view::npos ? end : end - start - 1);
    start = end;
  }
  return {};
}

std::string executable_name_of(int proc, std::string_view process) {
  std::array<char, PATH_MAX> target{};
  const auto length = ::readlinkat(proc, entry_of(process, "exe").c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<std::size_t>(length) == target.size()) return {};
  std::string_view path(target.data(), static_cast<std::size_t>(length));
  // A program whose file was replaced while it runs (a package update) still runs the old one.
  std::string name(path.substr(path.rfind('/') + 1));
  constexpr std::string_view kReplaced = " (deleted)";
  if (name.size() > kReplaced.size() && name.ends_with(kReplaced)) name.resize(name.size() - kReplaced.size());
  return name;
}

}  // namespace

std::string executable_name(const std::filesystem::path& process) { return executable_name_of(AT_FDCWD, process.native()); }

std::string executable_name(int pid, const std::filesystem::path& proc_root) {
  if (pid < 1) return {};
  return executable_name(proc_root / std::to_string(pid));
}

std::string executable_name_at(int proc, std::string_view process) { return executable_name_of(proc, process); }

std::optional<int> parse_pid(std::string_view text) {
  int pid = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (error != std::errc() || end != text.data() + text.size() || pid < 1) return std::nullopt;
  return pid;
}

std::optional<int> parent_pid(const std::filesystem::path& process) { return parent_pid_at(AT_FDCWD, process.native()); }

std::optional<int> parent_pid(int pid, const std::filesystem::path& proc_root) {
  if (pid < 1) return std::nullopt;
  return parent_pid(proc_root / std::to_string(pid));
}

std::optional<int> parent_pid_at(int proc, std::string_view process) {
  return parse_pid(stat_field(read_stat(proc, process), 4));
}

bool is_kernel_thread_at(int proc, std::string_view process) {
  constexpr unsigned long kKernelThread = 0x00200000;  // PF_KTHREAD
  const std::string stat = read_stat(proc, process);
  const auto text = stat_field(stat, 9);
  unsigned long flags = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), flags);
  return !text.empty() && error == std::errc() && end == text.data() + text.size() && (flags & kKernelThread) != 0;
}

}  // namespace quorvil::platform
