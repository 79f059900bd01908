#include "platform/accessibility/linux/browser_processes.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/processes/executable_name.h"

namespace quorvil::platform {
namespace {

constexpr std::array<std::string_view, 4> kBrowserNames = {"chrome", "chromium", "msedge", "teams-for-linux"};

}  // namespace

std::vector<AxProcess> list_browser_processes(const std::filesystem::path& proc_root) {
  std::vector<AxProcess> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(proc_root, error)) {
    auto pid = parse_pid(entry.path().filename().string());
    if (!pid) continue;
    std::string name = executable_name(entry.path());
    if (std::find(kBrowserNames.begin(), kBrowserNames.end(), name) == kBrowserNames.end()) continue;
    auto parent = parent_pid(entry.path());
    if (parent && executable_name(proc_root / std::to_string(*parent)) == name) continue;
    found.push_back(AxProcess{*pid, std::move(name)});
  }
  auto rank = [](const AxProcess& process) {
    return std::find(kBrowserNames.begin(), kBrowserNames.end(), process.name) - kBrowserNames.begin();
  };
  std::sort(found.begin(), found.end(), [&](const AxProcess& a, const AxProcess& b) {
    return rank(a) != rank(b) ? rank(a) < rank(b) : a.pid < b.pid;
  });
  return found;
}

}  // namespace quorvil::platform
