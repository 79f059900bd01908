// The kernel's socket tables as read for the listener check, and the check against a real
// listening process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "core/process.h"
#include "sidecars/socket_table.h"
#include "support/net_helpers.h"
#include "support/run_task.h"
#include "support/wait.h"

namespace quorvil::sidecars {
namespace {

using namespace std::chrono_literals;

// The parser expects this line first. A table with the heading alone is valid and holds no
// listeners, while an empty text is refused.
constexpr std::string_view kTableHeading =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// The result tells two outcomes apart: an empty list means a readable table without a listener on
// the port, and no value means that the table could not be understood.
TEST(SocketTableTest, ListeningInodesTable) {
  struct Case {
    std::string_view name;
    std::string lines;
    std::optional<std::vector<std::uint64_t>> expected;
  };
  // The ports in the table are hexadecimal: 1000 here is the 4096 passed to the parser. State 0A
  // is listening, and the inode is the tenth field, 4711 in this line.
  const std::string v4_listen =
      "   0: 0100007F:1000 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4711 1 0 100 0 0 10 0\n";
  const std::string v6_listen =
      "   1: 00000000000000000000000001000000:1000 00000000000000000000000000000000:0000 0A 00000000:00000000 "
      "00:00000000 00000000  1000        0 815 1 0 100 0 0 10 0\n";
  // A row counts only if its local port matches and its state is 0A. Rows with state 01 or 06, or
  // with the port on the remote side, are skipped without an error. One malformed line voids the
  // whole table, even after a good line, so a partial list is never taken for a full one.
  const Case cases[] = {
      {"tcp", v4_listen, std::vector<std::uint64_t>{4711}},
      {"tcp6", v6_listen, std::vector<std::uint64_t>{815}},
      {"both, blank line", v4_listen + "\n" + v6_listen, std::vector<std::uint64_t>{4711, 815}},
      {"established on the port",
       "   2: 0100007F:1000 0100007F:A3B2 01 00000000:00000000 00:00000000 00000000  1000        0 99 1\n",
       std::vector<std::uint64_t>{}},
      {"time wait, no inode",
       "   3: 0100007F:1000 0100007F:A3B2 06 00000000:00000000 03:00000DAE 00000000     0        0 0 3\n",
       std::vector<std::uint64_t>{}},
      {"listening on another port",
       "   4: 0100007F:1001 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 12 1\n",
       std::vector<std::uint64_t>{}},
      {"remote port is the port",
       "   5: 0100007F:A3B2 0100007F:1000 0A 00000000:00000000 00:00000000 00000000  1000        0 13 1\n",
       std::vector<std::uint64_t>{}},
      {"heading only", "", std::vector<std::uint64_t>{}},
      {"short line", "   6: 0100007F:1000 00000000:0000 0A\n", std::nullopt},
      {"bad address", "   7: 0100007G:1000 00000000:0000 0A 00000000:00000000 00:00000000 00000000 0 0 5 1\n",
       std::nullopt},
      {"bad state", "   8: 0100007F:1000 00000000:0000 XA 00000000:00000000 00:00000000 00000000 0 0 5 1\n",
       std::nullopt},
      {"bad inode", "   9: 0100007F:1000 00000000:0000 0A 00000000:00000000 00:00000000 00000000 0 0 5x 1\n",
       std::nullopt},
      {"malformed after a good line", v4_listen + "garbage\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_listening_inodes(std::string(kTableHeading) + c.lines, 4096), c.expected);
  }
  EXPECT_EQ(parse_listening_inodes("", 4096), std::nullopt);
}

TEST(SocketTableTest, ListenerSeenOnlyOnItsPortAndProcess) {
  const std::uint16_t port = testing::free_tcp_port();
  core::SpawnOptions options;
  options.argv = {"/usr/bin/python3", std::string(QUORVIL_TEST_DIR) + "/peers/sidecar_peer.py", "--port",
                  std::to_string(port)};
  auto child = core::ChildProcess::spawn(options);
  ASSERT_TRUE(child) << child.error().message;
  const auto pid = static_cast<std::uint32_t>(child->pid());
  // The spawn returns before Python has bound the port, so the listener is awaited before anything
  // else is checked.
  ASSERT_TRUE(testing::wait_until([&] { return process_holds_listener(pid, port); }, 30s));
  EXPECT_TRUE(testing::run(process_listens_on(pid, port)));
  // The socket diagnostics and the text tables name the same listening sockets.
  auto from_kernel = kernel_listening_inodes(port);
  auto from_tables = table_listening_inodes(port);
  // Both reads must have succeeded before they are dereferenced below.
  ASSERT_TRUE(from_kernel && from_tables);
  // Without this, two empty lists would agree and the comparison would prove nothing.
  EXPECT_FALSE(from_kernel->empty());
  // The two sources need not report the sockets in the same order, so both lists are sorted first.
  std::ranges::sort(*from_kernel);
  std::ranges::sort(*from_tables);
  EXPECT_EQ(*from_kernel, *from_tables);
  // The three refusals change one thing each: the right process with another port, the right port
  // with another process (this test itself), and the pid 0.
  EXPECT_FALSE(process_holds_listener(pid, testing::free_tcp_port()));
  EXPECT_FALSE(process_holds_listener(static_cast<std::uint32_t>(::getpid()), port));
  EXPECT_FALSE(process_holds_listener(0, port));
  child->terminate(5s);
}

}  // namespace
}  // namespace quorvil::sidecars
