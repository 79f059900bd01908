// The supervisor with the real reader, this build's executable in its reader mode: started
// with only the variables it may have, it answers hello and scans over a private desktop's
// accessibility bus and ends with status 0 when stopped; and it never outlives the
// program that supervises it, however that program ends.
#include <signal.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "observation/observation_records.h"
#include "roster_reader/reader_supervisor.h"
#include "support/accessibility_desktop.h"
#include "support/ax_tree_fixture.h"
#include "support/child_output.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/wait.h"

namespace quorvil::roster_reader {
namespace reader_supervisor_process_test {

using namespace std::chrono_literals;

// Points the supervisor at the program of this build. The executable and the two waits are all it
// sets, so the tests run with the defaults of every other setting.
std::shared_ptr<const SupervisorSettings> real_reader() {
  SupervisorSettings settings;
  settings.executable = QUORVIL_BINARY;
  // A loaded machine starts a program of this size slowly; the exchange bounds are the test's.
  settings.hello_deadline = 30s;
  settings.exit_wait = 30s;
  return std::make_shared<const SupervisorSettings>(settings);
}

// Linux keeps a process's starting environment here as NUL-ended entries: "A=1\0B=2\0" gives
// {"A=1", "B=2"}. A set makes the order irrelevant. A file that cannot be read gives an empty set,
// which then fails the comparison with the expected variables.
std::set<std::string> environment_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::set<std::string> out;
  for (std::size_t at = 0; at < all.size();) {
    auto end = all.find('\0', at);
    // A last entry without its NUL runs to the end of the text, and the step past it then ends the
    // loop.
    if (end == std::string::npos) end = all.size();
    out.insert(all.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// The application's variables that the reader is to get, as "NAME=value".
std::set<std::string> expected_environment() {
  std::set<std::string> out;
  for (std::string_view name : kReaderEnvironment) {
    // An unset variable is left out, while one set to nothing stays as "NAME=". This reads the
    // test's own environment at the time of the call, so call it while the variables are still as
    // they were at the launch.
    if (const char* value = std::getenv(std::string(name).c_str())) out.insert(std::string(name) + "=" + value);
  }
  return out;
}

struct Session {
  std::set<std::string> environment;
  std::vector<ReaderOutcome<Response>> scans;
  ReaderOutcome<void> stopped;
  std::optional<core::ExitStatus> exit;
};

// One whole life of a reader: launch, `scans` scans in a row on the same worker, then the stop. A
// failed scan does not end the loop; its error is kept for expect_clean_session to name.
core::Task<Session> launch_scan_and_stop(int scans) {
  Session out;
  auto worker = co_await launch_reader_worker(real_reader());
  // GoogleTest's fatal assertions contain a plain return, which a coroutine may not have, so a
  // failed launch is thrown instead.
  if (!worker) throw std::runtime_error("the reader did not start");
  // This has to come before the stop: the /proc entry goes away with the process.
  out.environment = environment_of(*(*worker)->pid());
  for (int i = 0; i < scans; ++i) {
    auto scanned = co_await exchange_with_worker(**worker, Operation::Scan, 30s);
    out.scans.push_back(std::move(scanned));
  }
  out.stopped = co_await stop_reader_worker(**worker);
  // Read after the stop, since the status exists only once the process has ended; a status still
  // missing here fails the session's check.
  out.exit = (*worker)->exit;
  co_return out;
}

void expect_clean_session(const Session& session) {
  for (const auto& scan : session.scans) {
    ASSERT_TRUE(scan) << observation::kReaderFailureNames[static_cast<std::size_t>(scan.error())];
    ASSERT_TRUE(std::holds_alternative<ScanResponse>(*scan));
  }
  EXPECT_TRUE(session.stopped);
  ASSERT_TRUE(session.exit);
  EXPECT_TRUE(session.exit->success());
}

TEST(ReaderSupervisorProcessTest, TheReaderGetsOnlyItsVariablesAndRunsWithoutPathWhenThereIsNone) {
  testing::ScopedEnv env;
  env.set("TMP", "/tmp/reader-tmp").set("LANG", "C.UTF-8").set("QUORVIL_NOT_FOR_THE_READER", "secret");
  // With no display and a bus address that leads nowhere, the reader cannot reach the desktop of
  // whoever runs the test, so the scan's answer is the same on every machine.
  env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvil-test-bus").set("DISPLAY", std::nullopt);
  for (bool with_path : {true, false}) {
    SCOPED_TRACE(with_path ? "PATH set" : "PATH unset");
    testing::ScopedEnv path;
    if (!with_path) path.set("PATH", std::nullopt);
    auto session = testing::run(launch_scan_and_stop(1), 90s);
    // Compared for equality, so an extra variable fails the test as surely as a missing one.
    EXPECT_EQ(session.environment, expected_environment());
    // Both sides of the comparison above follow kReaderEnvironment, so it would still hold if PATH
    // were dropped from that list. This count would not.
    EXPECT_EQ(std::ranges::count_if(session.environment, [](const std::string& e) { return e.starts_with("PATH="); }),
              with_path ? 1 : 0);
    // A fatal check in the helper ends the helper and not this test, hence the separate check of
    // the first scan before its value is read.
    expect_clean_session(session);
    // Without a desktop to read the scan says what is missing.
    ASSERT_TRUE(session.scans[0]);
    EXPECT_EQ(std::get<ScanResponse>(*session.scans[0]).result,
              observation::TeamsScan(observation::UnavailableScan{observation::ScanUnavailableReason::PermissionRequired}));
  }
}

TEST(ReaderSupervisorProcessTest, TheReaderScansAPrivateDesktopAndStopsWithStatusZero) {
  if (!testing::accessibility_desktop_available()) GTEST_SKIP() << "dbus-run-session or at-spi-bus-launcher is missing";
  auto run = testing::run_in_accessibility_desktop(
      testing::disabled_test_child("ReaderSupervisorDesktopChild.DISABLED_ScansTheCallWindow", {}));
  ASSERT_TRUE(run) << run.error().message;
  // A GoogleTest run whose filter matches nothing can also exit with 0, so the summary line must
  // show that one test really ran and passed.
  EXPECT_TRUE(run->status.success() && run->out.find("[  PASSED  ] 1 test") != std::string::npos)
      << run->out << run->err;
}

// Inside the private desktop: a browser window, shown as "chromium", whose page is the web
// gallery fixture.
TEST(ReaderSupervisorDesktopChild, DISABLED_ScansTheCallWindow) {
  testing::TempDir folder;
  const nlohmann::json window = {{"role", "AXWindow"},
                                 {"title", "Meeting with Dana | Microsoft Teams - Chromium"},
                                 {"children", {{{"role", "AXGroup"}, {"children", {testing::roster_fixture("web_gallery")}}}}}};
  testing::write_file(folder / "window.json", window.dump());
  auto shown = testing::AccessibleWindow::start(folder / "window.json");
  ASSERT_TRUE(shown) << shown.error().message;
  // Three scans by one reader: each must give the full roster, so nothing left from one scan may
  // disturb the next.
  auto session = testing::run(launch_scan_and_stop(3), 120s);
  EXPECT_EQ(session.environment, expected_environment());
  expect_clean_session(session);
  for (const auto& scan : session.scans) {
    const auto* complete = std::get_if<observation::CompleteScan>(&std::get<ScanResponse>(*scan).result);
    ASSERT_TRUE(complete) << observation::teams_scan_text(std::get<ScanResponse>(*scan).result);
    std::vector<std::pair<std::string, bool>> names;
    // A missing name becomes "" and a missing self mark becomes false. The list is compared in
    // order, so the participants must also come in the order of the page.
    for (const auto& person : complete->participants) names.emplace_back(person.name.value_or(""), person.is_self.value_or(false));
    EXPECT_EQ(names, (std::vector<std::pair<std::string, bool>>{{"Dana Reyes", true}, {"Ahmed Karim", false}, {"Lena Vogel", false}}));
  }
}

// True when the process has no stat entry or is a zombie. A reader whose host was killed is reaped
// by whichever process inherits it, so waiting for the entry itself to vanish could take longer
// than the reader lived.
bool gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The state letter follows the name in parentheses: in "4321 (quorvil) Z 1" it stands two places
  // after the start of ") ".
  const auto state = line.find(") ");
  return state != std::string::npos && line[state + 2] == 'Z';
}

TEST(ReaderSupervisorProcessTest, AReaderEndsWithinTwoSecondsOfItsSupervisorBeingKilled) {
  std::vector<pid_t> readers;
  for (int kill = 0; kill < 20; ++kill) {
    SCOPED_TRACE(kill);
    auto options = testing::disabled_test_child("ReaderSupervisorHost.DISABLED_ScansUntilKilled",
                                                {{"DISPLAY", std::nullopt},
                                                 {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvil-test-bus"}});
    auto host = core::ChildProcess::spawn(options);
    ASSERT_TRUE(host) << host.error().message;
    pid_t reader = 0;
    auto ended = testing::kill_at_report(*host, 0, {}, [&](const std::string& report) {
      // "reader " has seven characters, so "reader 4321" gives 4321. Any other report, such as
      // "failed launch", leaves the pid at 0 and fails the check below.
      if (report.starts_with("reader ")) reader = std::stoi(report.substr(7));
    });
    ASSERT_TRUE(ended.killed) << ended.failure;
    ASSERT_GT(reader, 0);
    readers.push_back(reader);
    EXPECT_TRUE(testing::wait_until([&] { return gone(reader); }, 2s)) << "reader " << reader << " outlived its host";
  }
  EXPECT_TRUE(std::ranges::all_of(readers, gone));
}

// The killed program: a supervisor that keeps its reader scanning.
core::Task<void> scan_until_killed() {
  auto worker = co_await launch_reader_worker(real_reader());
  if (!worker) {
    testing::report_to_parent("failed launch");
    co_return;
  }
  // Sent only after the launch has succeeded, so the pid the parent receives belongs to a reader
  // that has already answered hello.
  testing::report_to_parent("reader " + std::to_string(*(*worker)->pid()));
  // The loop has no way out and no stop is ever requested, so the reader must notice by itself
  // that its supervisor is gone.
  for (;;) {
    auto scanned = co_await exchange_with_worker(**worker, Operation::Scan, 30s);
    if (!scanned) testing::report_to_parent("failed scan");
  }
}

TEST(ReaderSupervisorHost, DISABLED_ScansUntilKilled) { testing::run(scan_until_killed(), std::chrono::hours(1)); }

}  // namespace reader_supervisor_process_test
}  // namespace quorvil::roster_reader
