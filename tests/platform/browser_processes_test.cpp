#include "platform/accessibility/linux/browser_processes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "support/temp_dir.h"

namespace quorvil::platform {
namespace {

// One process folder as /proc shows it: its executable's link (none for a thread of the
// kernel) and its stat line up to the flags.
void process(const testing::TempDir& proc, int pid, const std::string& executable, int parent,
             const std::string& command = "x", const std::string& flags = "4194560") {
  const auto folder = proc / std::to_string(pid);
  std::filesystem::create_directories(folder);
  if (!executable.empty()) std::filesystem::create_symlink(executable, folder / "exe");
  testing::write_file(folder / "stat",
                      std::to_string(pid) + " (" + command + ") S " + std::to_string(parent) + " 1 1 0 -1 " + flags);
}

constexpr const char* kKernelThreadFlags = "2129984";  // PF_KTHREAD among others
constexpr const char* kZombieFlags = "4194564";

TEST(BrowserProcessesTest, ListsTheBrowsersByNameThenPidWithoutTheirHelpers) {
  testing::TempDir proc;
  process(proc, 1, "/usr/lib/systemd/systemd", 0);
  process(proc, 30, "/usr/lib/chromium/chromium", 1);
  process(proc, 31, "/usr/lib/chromium/chromium", 30, "chromium (renderer)");  // a helper of 30
  process(proc, 20, "/usr/lib/chromium/chromium", 1, "a) S 1 (b");
  process(proc, 40, "/opt/microsoft/msedge/msedge", 1);
  process(proc, 50, "/opt/google/chrome/chrome", 40);  // started by another browser: listed
  process(proc, 55, "/opt/google/chrome/chrome (deleted)", 1);  // updated while it runs
  process(proc, 60, "/usr/bin/teams-for-linux", 1);
  process(proc, 70, "/usr/lib/firefox/firefox", 1);
  process(proc, 80, "/usr/lib/chromium/chromium-helper", 1);
  std::filesystem::create_directories(proc / "self");
  std::filesystem::create_directories(proc / "90");  // another user's: no readable link
  process(proc, 2, "", 0, "kthreadd", kKernelThreadFlags);
  process(proc, 95, "", 1, "zombie", kZombieFlags);  // ended, not yet collected
  EXPECT_EQ(BrowserProcesses(proc.path()).list(),
            (std::vector<AxProcess>{{50, "chrome"}, {55, "chrome"}, {20, "chromium"}, {30, "chromium"}, {40, "msedge"},
                                    {60, "teams-for-linux"}}));
}

// A kernel thread is read once while its folder stays; any other process is read afresh at
// each listing, as a program it starts replaces the one it ran.
TEST(BrowserProcessesTest, ReadsAgainEveryProcessButTheKernelsThreads) {
  testing::TempDir proc;
  process(proc, 2, "", 0, "kthreadd", kKernelThreadFlags);
  process(proc, 7, "", 2, "kworker/0:1", kKernelThreadFlags);
  process(proc, 40, "", 1, "zombie", kZombieFlags);
  process(proc, 41, "/usr/bin/bash", 1);
  BrowserProcesses browsers(proc.path());
  EXPECT_TRUE(browsers.list().empty());

  // What no kernel thread can do, to tell whether the listing looked again.
  std::filesystem::create_symlink("/opt/google/chrome/chrome", proc / "2" / "exe");
  std::filesystem::create_symlink("/opt/google/chrome/chrome", proc / "40" / "exe");
  std::filesystem::remove(proc / "41" / "exe");
  std::filesystem::create_symlink("/opt/google/chrome/chrome", proc / "41" / "exe");
  // A new folder under pid 7, as for a process that took the number of an ended one (made
  // before the old one goes, so that it is another inode).
  process(proc, 1007, "/usr/lib/chromium/chromium", 1);
  std::filesystem::remove_all(proc / "7");
  std::filesystem::rename(proc / "1007", proc / "7");
  EXPECT_EQ(browsers.list(), (std::vector<AxProcess>{{40, "chrome"}, {41, "chrome"}, {7, "chromium"}}));
}

// The owners of the desktop's windows: a browser among them, or one whose program cannot be
// read (gone, another user's, a sandbox's own pid), may show a meeting; other programs do not.
TEST(BrowserProcessesTest, WindowOwnersThatMayBeABrowser) {
  testing::TempDir proc;
  process(proc, 10, "/usr/bin/gedit", 1);
  process(proc, 11, "/usr/bin/xterm", 1);
  process(proc, 30, "/usr/lib/chromium/chromium", 1);
  process(proc, 31, "/usr/lib/chromium/chromium", 30, "chromium (renderer)");
  process(proc, 60, "/usr/bin/teams-for-linux", 1);
  process(proc, 70, "/usr/lib/firefox/firefox", 1);
  std::filesystem::create_directories(proc / "90");  // another user's: no readable link
  struct Case {
    const char* what;
    std::unordered_set<std::int32_t> owners;
    bool may;
  };
  const std::vector<Case> cases = {
      {"no window", {}, false},
      {"other programs", {10, 11, 70}, false},
      {"a browser among them", {10, 30}, true},
      {"a browser's helper", {31}, true},
      {"the Teams app", {60}, true},
      {"another user's process", {10, 90}, true},
      {"a process that is gone", {10, 4000}, true},
  };
  BrowserProcesses browsers(proc.path());
  for (const auto& c : cases) EXPECT_EQ(browsers.may_be_browser(c.owners), c.may) << c.what;
}

}  // namespace
}  // namespace quorvil::platform
