/*
 * Finds browser processes by walking one open handle on the proc folder, and tells whether a set
 * of window owners could include a browser. Both methods open the handle when first needed and try
 * again on the next call if that failed. Each full listing also rebuilds the set of known kernel
 * threads, which the following listing uses to skip them.
 */
#include "platform/accessibility/linux/browser_processes.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "platform/processes/executable_name.h"

namespace quorvil::platform {
namespace {

constexpr std::array<std::string_view, 4> kBrowserNames = {"chrome", "chromium", "msedge", "teams-for-linux"};

bool is_browser(std::string_view name) {
  return std::find(kBrowserNames.begin(), kBrowserNames.end(), name) != kBrowserNames.end();
}

}  // namespace

BrowserProcesses::BrowserProcesses(std::filesystem::path proc_root) : m_root(std::move(proc_root)) {}

std::vector<AxProcess> BrowserProcesses::list() {
  std::vector<AxProcess> found;
  if (!m_folder) m_folder.reset(::opendir(m_root.c_str()));
  if (!m_folder) return found;
  ::rewinddir(m_folder.get());
  const int proc = ::dirfd(m_folder.get());
  // Collects only the threads met in this pass and replaces the old set at the end, so ended
  // threads drop out.
  std::set<std::pair<int, ino_t>> kernel_threads;
  while (const dirent* entry = ::readdir(m_folder.get())) {
    const std::string_view folder = entry->d_name;
    auto pid = parse_pid(folder);
    if (!pid) continue;
    const std::pair<int, ino_t> identity{*pid, entry->d_ino};
    if (m_kernel_threads.contains(identity)) {
      kernel_threads.insert(identity);
      continue;
    }
    // The empty-name case below is judged by errno, so an ENOENT left by an earlier call must not
    // remain.
    errno = 0;
    std::string name = executable_name_at(proc, folder);
    if (name.empty()) {
      if (errno == ENOENT && is_kernel_thread_at(proc, folder)) kernel_threads.insert(identity);
      continue;
    }
    if (!is_browser(name)) continue;
    auto parent = parent_pid_at(proc, folder);
    // With chrome 100 as the parent of chrome 200, only 100 is listed; a chrome started by a shell
    // stays.
    if (parent && executable_name_at(proc, std::to_string(*parent)) == name) continue;
    found.push_back(AxProcess{*pid, std::move(name)});
  }
  m_kernel_threads = std::move(kernel_threads);
  auto rank = [](const AxProcess& process) {
    return std::find(kBrowserNames.begin(), kBrowserNames.end(), process.name) - kBrowserNames.begin();
  };
  std::sort(found.begin(), found.end(), [&](const AxProcess& a, const AxProcess& b) {
    return rank(a) != rank(b) ? rank(a) < rank(b) : a.pid < b.pid;
  });
  return found;
}

bool BrowserProcesses::may_be_browser(const std::unordered_set<std::int32_t>& owners) {
  if (owners.empty()) return false;
  if (!m_folder) m_folder.reset(::opendir(m_root.c_str()));
  // Without the folder nothing can be ruled out, so the answer is yes.
  if (!m_folder) return true;
  const int proc = ::dirfd(m_folder.get());
  for (const std::int32_t pid : owners) {
    const std::string name = executable_name_at(proc, std::to_string(pid));
    if (name.empty() || is_browser(name)) return true;
  }
  return false;
}

}  // namespace quorvil::platform
