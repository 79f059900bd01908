// A process's parent as /proc tells it: read after the command name, whatever that holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/processes/executable_name.h"
#include "support/temp_dir.h"

namespace quorvil::platform {
namespace parent_pid_test {

TEST(ParentPidTest, TheParentIsTheFieldAfterTheCommandName) {
  EXPECT_EQ(parent_pid(::getpid()), ::getppid());
  EXPECT_EQ(parent_pid(0), std::nullopt);

  testing::TempDir proc;
  const struct {
    int pid;
    const char* stat;
    std::optional<int> parent;
  } cases[] = {
      {20, "20 (chromium) S 7 1 1 0", 7},
      {21, "21 (a) S 1 (b) S 9 1 1 0", 9},
      {22, "22 (no parent) S 0 0 0 0", std::nullopt},
      {23, "23 (cut) S", std::nullopt},
      {24, "24 (cut) S 12x 1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stat);
    std::filesystem::create_directories(proc / std::to_string(c.pid));
    testing::write_file(proc / std::to_string(c.pid) / "stat", c.stat);
    EXPECT_EQ(parent_pid(c.pid, proc.path()), c.parent);
  }
  EXPECT_EQ(parent_pid(99, proc.path()), std::nullopt);  // gone
}

}  // namespace parent_pid_test
}  // namespace quorvil::platform
