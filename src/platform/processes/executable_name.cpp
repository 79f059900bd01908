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

// Read for each process the meeting observer is shown: plain system calls into buffers of
// their own, no stream or path objects on the way.
std::string entry_of(const std::filesystem::path& process, std::string_view entry) {
  std::string name = process.native();
  name += '/';
  name += entry;
  return name;
}

}  // namespace

std::string executable_name(const std::filesystem::path& process) {
  std::array<char, PATH_MAX> target{};
  const auto length = ::readlink(entry_of(process, "exe").c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<std::size_t>(length) == target.size()) return {};
  std::string_view path(target.data(), static_cast<std::size_t>(length));
  // A program whose file was replaced while it runs (a package update) still runs the old one.
  std::string name(path.substr(path.rfind('/') + 1));
  constexpr std::string_view kReplaced = " (deleted)";
  if (name.size() > kReplaced.size() && name.ends_with(kReplaced)) name.resize(name.size() - kReplaced.size());
  return name;
}

std::string executable_name(int pid, const std::filesystem::path& proc_root) {
  if (pid < 1) return {};
  return executable_name(proc_root / std::to_string(pid));
}

std::optional<int> parse_pid(std::string_view text) {
  int pid = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (error != std::errc() || end != text.data() + text.size() || pid < 1) return std::nullopt;
  return pid;
}

// The fourth field of stat, after the command name in parentheses (which may hold spaces).
std::optional<int> parent_pid(const std::filesystem::path& process) {
  auto fd = core::open_retrying(entry_of(process, "stat"), O_RDONLY | O_CLOEXEC);
  if (fd.get() < 0) return std::nullopt;
  std::string stat;
  std::array<char, 1024> chunk{};
  for (;;) {
    const auto got = ::read(fd.get(), chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    stat.append(chunk.data(), static_cast<std::size_t>(got));
  }
  const auto close = stat.rfind(')');
  if (close == std::string::npos || close + 4 > stat.size()) return std::nullopt;
  const auto start = stat.find(' ', close + 2);
  if (start == std::string::npos) return std::nullopt;
  const auto end = stat.find(' ', start + 1);
  return parse_pid(std::string_view(stat).substr(start + 1, end == std::string::npos ? end : end - start - 1));
}

std::optional<int> parent_pid(int pid, const std::filesystem::path& proc_root) {
  if (pid < 1) return std::nullopt;
  return parent_pid(proc_root / std::to_string(pid));
}

}  // namespace quorvil::platform
