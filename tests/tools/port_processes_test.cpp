// The processes the tests take to serve a port are this network namespace's only: the same
// number in another namespace is another port, and a case that runs in a namespace of its own
// must not count another run's servers as its own.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/process.h"
#include "support/net_helpers.h"
#include "support/port_processes.h"
#include "support/wait.h"

namespace quorvil::testing {
namespace {

using namespace std::chrono_literals;

TEST(PortProcessesTest, OnlyThisNamespacesServersCount) {
  const std::uint16_t port = free_tcp_port();
  const std::vector<std::string> holder = {"/usr/bin/python3", "-c", "import time; time.sleep(600)", "port-holder",
                                           "--port", std::to_string(port)};
  auto here = core::ChildProcess::spawn({.argv = holder, .end_with_parent = true});
  ASSERT_TRUE(here) << here.error().message;
  std::vector<std::string> elsewhere_argv = {"unshare", "-rn", "--"};
  elsewhere_argv.insert(elsewhere_argv.end(), holder.begin(), holder.end());
  auto elsewhere = core::ChildProcess::spawn({.argv = elsewhere_argv, .null_stdio = true, .end_with_parent = true});
  ASSERT_TRUE(elsewhere) << elsewhere.error().message;
  // Once it runs the holder: unshare's own command line (and its helper's) names the holder's
  // arguments too, in this namespace still.
  const auto runs = [](const core::ChildProcess& child) {
    const std::string line = process_command_line("/proc/" + std::to_string(child.pid()));
    return line.starts_with("/usr/bin/python3") && line.find("port-holder") != std::string::npos;
  };
  ASSERT_TRUE(wait_until([&] { return (runs(*here) && runs(*elsewhere)) || elsewhere->try_wait(); }));
  if (!runs(*elsewhere)) GTEST_SKIP() << "no network namespace can be made here (unshare -rn)";

  EXPECT_EQ(processes_on_port(port, "port-holder"), std::vector<std::string>{std::to_string(here->pid())});
  here->terminate(10s);
  elsewhere->terminate(10s);
}

}  // namespace
}  // namespace quorvil::testing
