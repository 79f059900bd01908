/*
 * Checks how run events reach the main window: a reopen shows, unminimizes and focuses it, or
 * creates it from the stored definition when there is none, and also ends incognito mode. The
 * fixture puts a headless shell and a state registry into the AppHandle that the handlers take.
 * The tests then read the outcome from the shell's windows, the incognito state and the captured
 * log. Close requests, exit requests and the end of the process come last.
 */
#include "app/run_events.h"

#include <gtest/gtest.h>

#include <thread>

#include "desktop/incognito.h"
#include "detection/calendar_state.h"
#include "shell/headless/headless_shell.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/wait.h"

namespace quorvil::app {
namespace {

class RunEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell.adopt_current_thread_as_main();
    // The registry and the fixture share this one object, so a test can switch incognito on
    // directly and see what a handler did to it.
    states.manage(incognito);
    set_main_window_definition(shell::WindowConfig{.label = "main", .width = 80, .height = 80});
  }
  // The definition is set through a free function and not held by the fixture, so it has to be
  // cleared or it would carry over into the next test.
  void TearDown() override { set_main_window_definition(std::nullopt); }

  host::AppHandle app() { return host::AppHandle{&shell, &states}; }

  shell::HeadlessShell shell;
  host::StateRegistry states;
  std::shared_ptr<desktop::IncognitoState> incognito = std::make_shared<desktop::IncognitoState>();
  testing::LogCapture log;
};

TEST_F(RunEventsTest, ReopenBringsAnExistingWidgetBack) {
  ASSERT_TRUE(shell.create_window({.label = "main"}));
  shell.set_minimized("main", true);
  // Visible windows do not skip the recovery.
  handle_run_event(app(), {.kind = shell::RunEventKind::Reopen, .has_visible_windows = true});
  auto main = shell.window("main");
  EXPECT_TRUE(main->visible);
  EXPECT_FALSE(main->minimized);
  EXPECT_TRUE(main->focused);
  EXPECT_TRUE(log.contains("desktop-lifecycle macos_reopen_event has_visible_windows=true"));
  EXPECT_TRUE(log.contains("desktop-lifecycle reopen_requested source=MacReopen"));
  EXPECT_TRUE(log.contains("desktop-lifecycle reopen_recovery_finished incognito=false widget_exists=true widget_visible=true"));
}

TEST_F(RunEventsTest, ReopenRecreatesAClosedWidgetFromItsDefinition) {
  handle_reopen(app(), ReopenSource::SecondInstance);
  auto main = shell.window("main");
  ASSERT_TRUE(main);
  // The width of 80 comes from the definition given in SetUp, which shows that the new window was
  // built from it.
  EXPECT_EQ(main->config.width, 80);
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->focused);
  EXPECT_TRUE(log.contains("desktop-lifecycle reopen_recovery_started incognito=false widget_exists=false"));
}

TEST_F(RunEventsTest, IncognitoRestoreEndsTheRecoveryEarly) {
  ASSERT_TRUE(shell.create_window({.label = "main"}));
  shell.set_minimized("main", true);
  incognito->active = true;
  handle_reopen(app(), ReopenSource::MacReopen);
  EXPECT_FALSE(incognito->active);
  // The restore itself brings the widget back: unminimized, shown and focused.
  auto main = shell.window("main");
  EXPECT_FALSE(main->minimized);
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->focused);
  EXPECT_TRUE(log.contains("desktop-lifecycle reopen_incognito_restored widget_visible=true"));
  // The finished line is what an ordinary reopen logs, so its absence shows that the recovery
  // stopped after the restore.
  EXPECT_FALSE(log.contains("reopen_recovery_finished"));
}

TEST_F(RunEventsTest, WithoutAWidgetIncognitoModeStaysOnUntilTheRecoveryMakesOne) {
  incognito->active = true;
  // Leaving incognito needs a window to bring back. Without one it fails and the mode stays on, so
  // the reopen below still finds it active.
  auto left = desktop::exit_incognito(app());
  ASSERT_FALSE(left);
  EXPECT_EQ(left.error().message, "Widget window is unavailable");
  EXPECT_TRUE(incognito->active);
  handle_reopen(app(), ReopenSource::SecondInstance);
  EXPECT_TRUE(shell.window("main")->visible);
  EXPECT_FALSE(incognito->active);
}

TEST_F(RunEventsTest, ReopenFromAnotherThreadRunsOnTheMainThread) {
  ASSERT_TRUE(shell.create_window({.label = "main"}));
  // The join comes before the main loop runs, so handle_reopen must queue its work and return;
  // waiting for the main thread here would deadlock.
  std::thread other([&] { handle_reopen(app(), ReopenSource::SecondInstance); });
  other.join();
  EXPECT_FALSE(shell.window("main")->visible);  // queued, not run on the other thread
  std::thread stopper([&] {
    // The wait's result is not checked: even after a timeout the exit is requested, so run()
    // returns and the last expectation reports the failure.
    testing::wait_until([&] { return shell.window("main")->visible; });
    shell.request_exit(std::nullopt);
  });
  shell.run([](const shell::RunEvent&) {});
  stopper.join();
  EXPECT_TRUE(shell.window("main")->visible);
}

// The utility windows close as they are; the calendar's close forgets its window's requests
// and leaves the chat window's meeting.
TEST_F(RunEventsTest, UtilityWindowsAndTheCalendarCloseNormally) {
  // No CalendarState is registered yet, so this pass also covers closing the calendar window
  // without one.
  for (const char* label : {"settings", "devtools", "profile", "recording-inactivity-warning", "session-calendar"}) {
    EXPECT_EQ(handle_close_requested(app(), label), shell::CloseAnswer::Close) << label;
  }
  auto calendar = std::make_shared<detection::CalendarState>();
  calendar->pending_open = detection::PendingCalendarOpen{.request_id = "r1", .session_id = "m1"};
  calendar->connection_setup_scope = "scope";
  calendar->current_session = detection::CalendarCurrentSession{"scope", "m1"};
  states.manage(calendar);
  EXPECT_EQ(handle_close_requested(app(), "session-calendar"), shell::CloseAnswer::Close);
  EXPECT_FALSE(calendar->pending_open);
  EXPECT_FALSE(calendar->connection_setup_scope);
  EXPECT_TRUE(calendar->current_session);
}

TEST_F(RunEventsTest, ExitRequestIsOnlyLogged) {
  handle_run_event(app(), {.kind = shell::RunEventKind::ExitRequested, .requested_code = 3});
  handle_run_event(app(), {.kind = shell::RunEventKind::ExitRequested});
  EXPECT_TRUE(log.contains("desktop-lifecycle exit_requested_event requested_code=3"));
  EXPECT_TRUE(log.contains("desktop-lifecycle exit_requested_event requested_code=none"));
}

TEST_F(RunEventsTest, ExitAppEndsTheProcessWithStatusZero) {
  // The threadsafe style starts the test binary again for the child instead of continuing from a
  // bare fork, which matters once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto sidecars = std::make_shared<SidecarManagerState>(SidecarManagerState{std::make_shared<sidecars::SidecarManager>()});
  EXPECT_EXIT(testing::run(exit_app(app(), sidecars)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quorvil::app
