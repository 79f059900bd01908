// The running browsers whose windows may show a meeting, found in /proc: processes whose
// executable's file name is "chrome", "chromium", "msedge" or "teams-for-linux", by name in
// that order and then by ascending pid, without those whose parent has the same name (a
// browser's renderers and helpers). Processes that cannot be read (another user's) are left out.
//
// The participant reader lists them twice a second, and most of what /proc holds are the
// kernel's own threads, which run no program: a process found without an executable whose
// flags mark a kernel thread is not read again while its /proc folder stays the same (the
// same pid and inode; a new process under a reused pid gets a folder of its own).
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/accessibility/accessibility_tree.h"

namespace quorvil::platform {

class BrowserProcesses {
 public:
  explicit BrowserProcesses(std::filesystem::path proc_root = "/proc");

  std::vector<AxProcess> list();

  // Whether one of `owners` (the processes that own a window on the desktop) may be a
  // browser: one that runs a browser's executable, or one whose executable cannot be read
  // (gone, another user's, or a pid of another pid namespace, as a sandboxed browser names
  // its windows). Reads only those processes.
  bool may_be_browser(const std::unordered_set<std::int32_t>& owners);

 private:
  struct CloseFolder {
    void operator()(DIR* folder) const { ::closedir(folder); }
  };

  std::filesystem::path m_root;
  std::unique_ptr<DIR, CloseFolder> m_folder;  // kept open, read again from its start each time
  std::set<std::pair<int, ino_t>> m_kernel_threads;
};

}  // namespace quorvil::platform
