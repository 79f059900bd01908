/*
 * Tests the time limits of two self-checks without waiting for them. The import check's limit is
 * first tested as a plain function of the marks in a record. The two watchers then run against a
 * clock whose sleeps return at once and add their length to the time, while a headless shell runs
 * its loop on a second thread. A late check must write a failed report under the data root and end
 * that loop with status 1. The installed check state is shared by the process, so the fixture
 * clears it after each test.
 */
#include "selfcheck/ui_check_deadlines.h"

#include <gtest/gtest.h>

#include <thread>

#include "selfcheck/ui_check_records.h"
#include "shell/headless/headless_shell.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Instant = std::chrono::steady_clock::time_point;

// The limit depends on the latest mark: 120 s after a chat request, 3600 s after the validation,
// or 120 s in a readback, and 86400 s after the start. Exactly at the limit is not yet late.
TEST(UiCheckDeadlinesTest, TheNativeImportCheckIsLateOnlyPastTheLimitOfItsLatestMark) {
  const Instant start{std::chrono::hours(1000)};
  struct Case {
    const char* what;
    std::optional<std::chrono::seconds> validated, model_turn;  // after the start
    bool readback;
    std::chrono::seconds at;  // after the latest mark
    bool late;
  };
  const Case cases[] = {
      {"chat request, at its limit", 10s, 20s, false, 120s, false},
      {"chat request, past it", 10s, 20s, false, 121s, true},
      {"chat request in a readback", 10s, 20s, true, 121s, true},
      {"chat request long after the validation", 10s, 5000s, false, 120s, false},
      {"validated, at its limit", 10s, std::nullopt, false, 3600s, false},
      {"validated, past it", 10s, std::nullopt, false, 3601s, true},
      {"validated in a readback, at its limit", 10s, std::nullopt, true, 120s, false},
      {"validated in a readback, past it", 10s, std::nullopt, true, 121s, true},
      {"started, at its limit", std::nullopt, std::nullopt, false, 86400s, false},
      {"started, past it", std::nullopt, std::nullopt, true, 86401s, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sealed_case::NativeImportRecord record;
    record.started_at = start;
    // The marks are applied in their order, so the last one present wins. With the validation at
    // 10 s and the chat request at 5000 s, a look 120 s later is at 5120 s: far past the
    // validation's 3600 s, yet not late.
    Instant latest = start;
    if (c.validated) latest = *(record.validated_at = start + *c.validated);
    if (c.model_turn) latest = *(record.model_turn_at = start + *c.model_turn);
    EXPECT_EQ(native_import_deadline_reached(record, c.readback, latest + c.at), c.late);
    // One second earlier must be in time for every row. For the late rows this puts the limit
    // exactly between the two looks, for example at 120 s for 121 s.
    EXPECT_FALSE(native_import_deadline_reached(record, c.readback, latest + c.at - 1s));
  }
}

// A clock whose sleeps pass at once and move it on by their length.
struct MovedClock {
  Instant now{std::chrono::hours(1000)};
  std::vector<std::chrono::steady_clock::duration> sleeps;
  // Runs before each sleep returns, with the number of sleeps so far.
  std::function<void(std::size_t)> on_sleep = [](std::size_t) {};

  // Both functions work on this object, so it must outlive the watcher that uses them.
  WatchClock clock() {
    return WatchClock{[this] { return now; },
                      [this](std::chrono::steady_clock::duration duration) -> core::Task<void> {
                        // The time moves on and the sleep is noted before the hook runs, so the
                        // hook sees the new time and a count that includes this sleep.
                        now += duration;
                        sleeps.push_back(duration);
                        on_sleep(sleeps.size());
                        co_return;
                      }};
  }
};

class UiCheckWatcherTest : public ::testing::Test {
 protected:
  ~UiCheckWatcherTest() override { sealed_case::install_ui_check_state(std::nullopt); }

  // Runs the watcher on a running shell and answers the status its loop ended with.
  int status_after(const std::function<core::Task<void>(host::AppHandle)>& watcher) {
    shell::HeadlessShell shell;
    // Stays at -1 unless the loop returns, so it cannot be taken for a status the watcher asked
    // for.
    int status = -1;
    std::thread loop([&] { status = shell.run([](const shell::RunEvent&) {}); });
    testing::run(watcher(host::AppHandle{&shell, nullptr}));
    // The loop returns only once the watcher has asked the shell to end; a watcher that finished
    // without doing so would leave the test waiting here.
    loop.join();
    return status;
  }

  sealed_case::UiCheckState state(bool readback) {
    sealed_case::UiCheckState state;
    state.data_root = root.path();
    state.fresh_readback = readback;
    state.report.phase = "startup";
    return state;
  }

  testing::TempDir root{testing::memory_backed_parent()};
  MovedClock moved;
};

TEST_F(UiCheckWatcherTest, TheChatCheckEndsFailedAfterItsDeadline) {
  for (bool readback : {false, true}) {
    SCOPED_TRACE(readback ? "readback" : "first process");
    // The clock is shared by both rounds, so the sleeps of the first would otherwise be counted in
    // the second.
    moved.sleeps.clear();
    sealed_case::install_ui_check_state(state(readback));
    EXPECT_EQ(status_after([&](host::AppHandle app) { return watch_ui_deadline(app, moved.clock()); }), 1);
    // A single sleep of the full length, with no looks in between: 1100 s for the first process
    // and 80 s for the readback.
    EXPECT_EQ(moved.sleeps, (std::vector<std::chrono::steady_clock::duration>{readback ? 80s : 1100s}));
    auto report = parse_ui_check_report(testing::read_file(root / (readback ? "ui-readback.json" : "ui-report.json")));
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->passed);
    EXPECT_EQ(report->phase, "ui_deadline");
  }

  // Without a state, the readback's deadline, and a finish that finds nothing to end.
  moved.sleeps.clear();
  // Removes the reports of both rounds, so that the empty folder at the end proves nothing new was
  // written.
  for (const char* file : {"ui-report.json", "ui-readback.json"}) fs::remove(root / file);
  sealed_case::install_ui_check_state(std::nullopt);
  // The handle has no shell behind it, so this also shows that the watcher leaves the program
  // alone when no state is installed.
  testing::run(watch_ui_deadline(host::AppHandle{}, moved.clock()));
  EXPECT_EQ(moved.sleeps, (std::vector<std::chrono::steady_clock::duration>{80s}));
  EXPECT_TRUE(fs::is_empty(root.path()));
}

TEST_F(UiCheckWatcherTest, TheNativeImportCheckEndsFailedOnceASecondsLookFindsItLate) {
  // Installed only after the watcher's third look; the chat request sent at the installation.
  const Instant installed = moved.now + 3s;
  auto check = state(false);
  check.native_import.emplace();
  check.native_import->started_at = installed - 10s;
  check.native_import->model_turn_at = installed;
  // The state appears during the third sleep, so the look right after it is the first to find a
  // check to judge.
  moved.on_sleep = [&](std::size_t count) {
    if (count == 3) sealed_case::install_ui_check_state(check);
  };

  EXPECT_EQ(status_after([&](host::AppHandle app) { return watch_native_import_deadline(app, moved.clock()); }), 1);
  // Every look a second apart, the last 121 s after the chat request.
  EXPECT_EQ(moved.sleeps.size(), 3u + 121u);
  for (auto sleep : moved.sleeps) EXPECT_EQ(sleep, 1s);
  auto report = parse_import_report(testing::read_file(root / "native-import-report.json"));
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->passed);
  EXPECT_EQ(report->phase, "native_import_deadline");
  // The import check has a report of its own and must not write the chat check's file.
  EXPECT_FALSE(fs::exists(root / "ui-report.json"));
}

}  // namespace
}  // namespace quorvil::selfcheck
