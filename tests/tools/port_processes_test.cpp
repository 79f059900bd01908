// The processes the tests take to serve a port are this network namespace's only: the same
// number in another namespace is another port, and a case that runs in a namespace of its own
// must not count another run's servers as its own, nor another run its servers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/process.h"
#include "support/loopback_namespace.h"
#include "support/net_helpers.h"
#include "support/port_processes.h"
#include "support/scoped_env.h"
#include "support/wait.h"

namespace quorvil::testing {
namespace {

using namespace std::chrono_literals;
constexpr const char* kPortVariable = "QUORVIL_PORT_HOLDER_PORT";

// A process whose command line says it serves `port`, started through `prefix` (a namespace of
// its own with "unshare -rn --").
core::Result<core::ChildProcess> holder(std::uint16_t port, std::vector<std::string> prefix = {}) {
  std::vector<std::string> argv = std::move(prefix);
  argv.insert(argv.end(), {"/usr/bin/python3", "-c", "import time; time.sleep(600)", "port-holder", "--port",
                           std::to_string(port)});
  return core::ChildProcess::spawn({.argv = argv, .null_stdio = true, .end_with_parent = true});
}

// Once it runs the holder: unshare's own command line (and its helper's) names the holder's
// arguments too, in this namespace still.
bool holds(const core::ChildProcess& child) {
  const std::string line = process_command_line("/proc/" + std::to_string(child.pid()));
  return line.starts_with("/usr/bin/python3") && line.find("port-holder") != std::string::npos;
}

TEST(PortProcessesTest, AnotherNamespacesServerIsLeftOut) {
  const std::uint16_t port = free_tcp_port();
  auto here = holder(port);
  ASSERT_TRUE(here) << here.error().message;
  auto elsewhere = holder(port, {"unshare", "-rn", "--"});
  ASSERT_TRUE(elsewhere) << elsewhere.error().message;
  ASSERT_TRUE(wait_until([&] { return (holds(*here) && holds(*elsewhere)) || elsewhere->try_wait(); }));
  if (!holds(*elsewhere)) GTEST_SKIP() << "no network namespace can be made here (unshare -rn)";
  EXPECT_EQ(processes_on_port(port, "port-holder"), std::vector<std::string>{std::to_string(here->pid())});
  here->terminate(10s);
  elsewhere->terminate(10s);
}

// From inside a user namespace the namespaces of the processes outside it cannot be read: those
// are left out too.
TEST(PortProcessesTest, InANamespaceTheServerOutsideIsLeftOut) {
  if (!in_loopback_namespace()) {
    const std::uint16_t port = free_tcp_port();
    auto outside = holder(port);
    ASSERT_TRUE(outside) << outside.error().message;
    ASSERT_TRUE(wait_until([&] { return holds(*outside); }));
    ScopedEnv env(kPortVariable, std::to_string(port));
    run_current_test_in_loopback_namespace();
    outside->terminate(10s);
    return;
  }
  const auto port = static_cast<std::uint16_t>(std::stoi(std::getenv(kPortVariable)));
  auto inside = holder(port);
  ASSERT_TRUE(inside) << inside.error().message;
  ASSERT_TRUE(wait_until([&] { return holds(*inside); }));
  EXPECT_EQ(processes_on_port(port, "port-holder"), std::vector<std::string>{std::to_string(inside->pid())});
  inside->terminate(10s);
}

}  // namespace
}  // namespace quorvil::testing
