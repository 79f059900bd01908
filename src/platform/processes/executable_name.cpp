#include "platform/processes/executable_name.h"

#include <string_view>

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

}  // namespace quorvil::platform
