#include "platform/processes/executable_name.h"

namespace quorvil::platform {

std::string executable_name(const std::filesystem::path& process) {
  std::error_code error;
  auto target = std::filesystem::read_symlink(process / "exe", error);
  return error ? std::string() : target.filename().string();
}

std::string executable_name(int pid, const std::filesystem::path& proc_root) {
  if (pid < 1) return {};
  return executable_name(proc_root / std::to_string(pid));
}

}  // namespace quorvil::platform
