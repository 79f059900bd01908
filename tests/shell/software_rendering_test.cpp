/*
 * Checks how the presence of a GPU render node decides the value of one process-wide environment
 * variable. Each scenario clears the variable through a guard, builds a fake device folder in a
 * temporary directory, runs the code under test and reads the variable back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/software_rendering.h"
#include "support/temp_dir.h"

namespace quorvil::shell {
namespace {

constexpr const char* kDmabufVariable = "WEBKIT_DISABLE_DMABUF_RENDERER";

// Restores the variable as the test found it.
class DmabufVariableGuard {
 public:
  DmabufVariableGuard() {
    // Copied before the unset below, because the pointer from getenv may not stay valid once the
    // environment changes.
    if (const char* value = std::getenv(kDmabufVariable)) m_saved = value;
    ::unsetenv(kDmabufVariable);
  }
  ~DmabufVariableGuard() {
    if (m_saved) ::setenv(kDmabufVariable, m_saved->c_str(), 1);
    else ::unsetenv(kDmabufVariable);
  }

 private:
  std::optional<std::string> m_saved;
};

// Keeps an unset variable (nullopt) distinct from one set to an empty string.
std::optional<std::string> dmabuf_variable() {
  const char* value = std::getenv(kDmabufVariable);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

TEST(SoftwareRenderingTest, OnlyAMachineWithoutRenderNodeAsksForSharedMemory) {
  struct Case {
    const char* name;
    std::vector<std::string> devices;  // none: no device folder at all
    bool asks;
  };
  for (const auto& c : std::vector<Case>{{"no device folder", {}, true},
                                         {"a display card only", {"card0"}, true},
                                         {"a render node", {"card0", "renderD128"}, false},
                                         {"a second render node only", {"renderD129"}, false}}) {
    // Made anew for each case: the "1" left by "a display card only" would otherwise fail "a
    // render node", which expects the variable unset.
    DmabufVariableGuard guard;
    quorvil::testing::TempDir dir;
    auto devices = dir.path() / "dri";
    if (!c.devices.empty()) std::filesystem::create_directories(devices);
    for (const auto& name : c.devices) quorvil::testing::write_file(devices / name, "");
    EXPECT_EQ(has_render_node(devices), !c.asks) << c.name;
    use_shared_memory_buffers_without_gpu(devices);
    EXPECT_EQ(dmabuf_variable(), c.asks ? std::optional<std::string>("1") : std::nullopt) << c.name;
  }
}

TEST(SoftwareRenderingTest, TheUsersOwnChoiceStands) {
  DmabufVariableGuard guard;
  quorvil::testing::TempDir dir;
  ::setenv(kDmabufVariable, "0", 1);
  // The folder is never created, as in the "no device folder" case, where an unset variable
  // becomes "1"; here the preset "0" must survive.
  use_shared_memory_buffers_without_gpu(dir.path() / "dri");
  EXPECT_EQ(dmabuf_variable(), std::optional<std::string>("0"));
}

}  // namespace
}  // namespace quorvil::shell
