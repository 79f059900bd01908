#include "platform/processes/executable_name.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>

namespace quorvil::platform {

std::string executable_name(const std::filesystem::path& process) {
  std::error_code error;
  auto target = std::filesystem::read_symlink(process / "exe", error);
  if (error) return {};
  // A program whose file was replaced while it runs (a package update) still runs the old one.
  std::string name = target.filename().string();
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
  std::ifstream in(process / "stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
