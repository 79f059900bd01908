#include "platform/accessibility/linux/browser_processes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace quorvil::platform {
namespace {

// One process folder as /proc shows it: its executable's link and its stat line.
void process(const testing::TempDir& proc, int pid, const std::string& executable, int parent,
             const std::string& command = "x") {
  const auto folder = proc / std::to_string(pid);
  std::filesystem::create_directories(folder);
  std::filesystem::create_symlink(executable, folder / "exe");
  testing::write_file(folder / "stat",
                      std::to_string(pid) + " (" + command + ") S " + std::to_string(parent) + " 1 1 0");
}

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
  EXPECT_EQ(list_browser_processes(proc.path()),
            (std::vector<AxProcess>{{50, "chrome"}, {55, "chrome"}, {20, "chromium"}, {30, "chromium"}, {40, "msedge"},
                                    {60, "teams-for-linux"}}));
}

}  // namespace
}  // namespace quorvil::platform
