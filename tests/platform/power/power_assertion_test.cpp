// The power assertion over D-Bus, against a fake desktop screen-saver service on a private
// session bus, and without any bus.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/json.h"
#include "core/process.h"
#include "platform/power/power_assertion.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::platform::power {
namespace {

using namespace std::chrono_literals;

// Parsing is told not to throw: text that is not yet whole JSON is discarded and read as no calls,
// which keeps the polling below going until the peer has written its first entry.
core::Json read_record(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = core::Json::parse(text.str(), nullptr, false);
  return parsed.is_discarded() ? core::Json::array() : parsed;
}

TEST(PowerAssertionTest, WithoutAnyInhibitorItRefusesWithBothReasonsAndHoldsNothing) {
  testing::ScopedEnv env;
  // Both addresses name sockets that do not exist, so neither the session's service nor the
  // system's can answer, whatever the machine running the test offers.
  env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/session")
      .set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system");
  auto power = make_system_power_assertion();
  auto taken = power->set(true);
  ASSERT_FALSE(taken);
  EXPECT_NE(taken.error().message.find("screen saver"), std::string::npos) << taken.error().message;
  EXPECT_NE(taken.error().message.find("logind"), std::string::npos);
  EXPECT_FALSE(power->held());
  // Releasing when nothing is held succeeds, so a caller may release after a refused request.
  EXPECT_TRUE(power->set(false));
}

// Runs inside dbus-run-session with the fake service (see the test below).
TEST(PowerDbusChild, InhibitsOnceAndReleasesWithTheSameCookie) {
  const char* record = std::getenv("QV_POWER_RECORD");
  if (!record) GTEST_SKIP() << "runs only inside the private bus";
  // The shell starts the service in the background; its first entry shows that it is up, and takes
  // index 0 ahead of the calls checked below.
  ASSERT_TRUE(testing::wait_until([&] { return read_record(record).size() >= 1; }, 20s));
  auto power = make_system_power_assertion("Quorvil", "Recording a meeting");
  ASSERT_TRUE(power->set(true));
  EXPECT_TRUE(power->held());
  ASSERT_TRUE(power->set(true));  // already held: nothing more is asked
  ASSERT_TRUE(power->set(false));
  EXPECT_FALSE(power->held());
  const auto calls = read_record(record);
  // One entry from the start, one Inhibit and one UnInhibit: a second Inhibit from the repeated
  // set(true) would make it four.
  ASSERT_EQ(calls.size(), 3u) << calls.dump();
  EXPECT_EQ(calls[1]["call"], "Inhibit");
  EXPECT_EQ(calls[1]["app"], "Quorvil");
  EXPECT_EQ(calls[1]["reason"], "Recording a meeting");
  EXPECT_EQ(calls[2]["call"], "UnInhibit");
  // The cookie is compared with the one recorded for Inhibit, not with a fixed number, so the
  // service is free to choose any.
  EXPECT_EQ(calls[2]["cookie"], calls[1]["cookie"]);
}

TEST(PowerAssertionTest, TheDesktopScreenSaverServiceSeesInhibitAndUnInhibit) {
  auto dbus = core::find_program("dbus-run-session");
  if (!dbus) GTEST_SKIP() << "dbus-run-session is not installed";
  testing::TempDir dir;
  const auto record = dir.path() / "calls.json";
  // The test binary runs again on the private bus, limited by the filter to the child test, and
  // its status outlives the killing of the service to become the shell's own.
  const std::string script = fmt::format(
      "/usr/bin/python3 {}/peers/screensaver_peer.py --record {} & peer=$!; "
      "/proc/{}/exe --gtest_filter=PowerDbusChild.*; status=$?; kill $peer; exit $status",
      QUORVIL_TEST_DIR, record.string(), ::getpid());
  auto child = core::ChildProcess::spawn({.argv = {dbus->string(), "--", "/bin/sh", "-c", script},
                                          .env = {{"QV_POWER_RECORD", record.string()}},
                                          .new_process_group = true});
  ASSERT_TRUE(child) << child.error().message;
  auto status = child->wait_for(60s);
  // No status after 60 seconds means the child still runs; it is then ended, and the status that
  // gives is checked instead.
  if (!status) status = child->terminate(2s);
  EXPECT_EQ(status->code, 0);
  // Counted again from outside, because the child test would also exit with 0 if it had skipped
  // itself.
  EXPECT_EQ(read_record(record).size(), 3u);
}

}  // namespace
}  // namespace quorvil::platform::power
