/*
 * Checks where the session calendar window is placed, when it may be shown and what hiding it
 * forgets. The placement table calls the pure calculation directly; the other tests drive show and
 * hide through a UI fixture with a running loop. The fixture shares one CalendarState with the
 * managed states, so a test can plant requests in it and read back what the calls left. The active
 * account scope and the check stages are set through free functions and outlive a test, so they
 * are reset.
 */
#include "session_calendar/calendar_window.h"

#include <gtest/gtest.h>

#include <limits>

#include "desktop/utility_windows.h"
#include "sealed_case/check_stages.h"
#include "sealed_case/stage_guards.h"
#include "sealed_case/ui_check_case.h"
#include "storage/account_scope.h"
#include "support/run_task.h"
#include "support/ui_fixture.h"
#include "support/wait.h"

namespace quorvil::session_calendar {
namespace {

using Strings = std::vector<std::string>;

TEST(CalendarPlacement, FitsTheWindowIntoTheWorkAreaAndCentresItThere) {
  const auto monitor = [](shell::Rect area, double scale) { return shell::MonitorInfo{"m", area, area, scale}; };
  const struct {
    const char* name;
    shell::Size outer;
    double window_scale;
    shell::MonitorInfo monitor;
    CalendarPlacement placement;
  } cases[] = {
      {"1200 pixels at scale 2 leave 584 points of 1000", {2000, 1520}, 2, monitor({{0, 0}, {1200, 1800}}, 2),
       {shell::Size{584, 760}, {16, 140}}},
      {"a window that fits keeps its size, the odd pixel truncated", {1000, 760}, 1,
       monitor({{100, 25}, {1920, 1055}}, 1), {std::nullopt, {560, 172}}},
      {"a scale that is no number counts as 1", {1000, 760}, 1,
       monitor({{0, 0}, {1001, 800}}, std::numeric_limits<double>::quiet_NaN()),
       {shell::Size{985, 760}, {8, 20}}},
      {"a tiny work area leaves one point", {1000, 760}, 1, monitor({{-10, 0}, {10, 10}}, 1),
       {shell::Size{1, 1}, {-6, 4}}},
  };
  for (const auto& c : cases) EXPECT_EQ(place_calendar_window(c.outer, c.window_scale, c.monitor), c.placement) << c.name;
}

class CalendarWindowTest : public ::testing::Test {
 protected:
  static constexpr std::int64_t kUser = 7;

  void SetUp() override {
    desktop::WindowDefinitions definitions;
    definitions.windows.push_back({.label = "session-calendar", .width = 1000, .height = 760});
    ui.states().manage(std::make_shared<desktop::WindowDefinitions>(definitions));
    // The same object the tests hold, so that what the window code changes through the states is
    // visible to them.
    ui.states().manage(calendar);
    ui.open_widget_and_chat();
    ui.set_work_area(0, 25, 1440, 875);
    ui.start_loop();
    storage::set_active_account_scope(kUser);
  }
  void TearDown() override {
    // Background tasks must finish before the account scope is cleared, or a late one could run
    // without the account it started under.
    EXPECT_TRUE(ui.states().tasks().wait_idle(std::chrono::minutes(5)));
    storage::set_active_account_scope(std::nullopt);
  }

  // Turns the answer into one comparable text: "(null)" for a success and the error's message
  // otherwise. The calling window is the chat window.
  std::string show(std::optional<bool> open_connections = std::nullopt) {
    auto answer = testing::run(show_session_calendar(open_connections, ui.ui(), calendar, calendars, ui.app(),
                                                     host::CallingWindow{"chatbot"}));
    return answer ? "(null)" : answer.error().message;
  }
  // The set-up wish, the open request and the current session are each guarded by a mutex of their
  // own, so every helper locks the one that belongs to its field.
  std::optional<std::string> setup_scope() {
    std::lock_guard lock(calendar->connection_setup_mutex);
    return calendar->connection_setup_scope;
  }
  void store_open_request() {
    std::lock_guard lock(calendar->mutex);
    calendar->pending_open = detection::PendingCalendarOpen{"r", "m", scope, std::chrono::steady_clock::now(), false};
  }
  bool open_request_stored() {
    std::lock_guard lock(calendar->mutex);
    return calendar->pending_open.has_value();
  }

  testing::UiFixture ui;
  std::shared_ptr<detection::CalendarState> calendar = std::make_shared<detection::CalendarState>();
  std::shared_ptr<calendars::CalendarIntegrations> calendars = std::make_shared<calendars::CalendarIntegrations>(
      calendars::NotConfigured{}, calendars::NotConfigured{}, nullptr);
  const std::string scope = storage::account_scope_for_user(kUser);
};

TEST_F(CalendarWindowTest, ShowingOpensOneWindowCentredOnTheChatWindowsWorkArea) {
  // Both refusals are taken one at a time: an account is active while incognito is on, and
  // incognito is off again before the account is removed.
  ui.incognito().active.store(true);
  EXPECT_EQ(show(), "calendar:hidden");
  EXPECT_FALSE(ui.shell().window_exists("session-calendar"));
  ui.incognito().active.store(false);
  storage::set_active_account_scope(std::nullopt);
  EXPECT_EQ(show(), "calendar:signed_out");
  storage::set_active_account_scope(kUser);

  EXPECT_EQ(show(true), "(null)");
  auto window = ui.shell().window("session-calendar");
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->visible && window->focused);
  // The work area set in SetUp starts at (0, 25) and measures 1440 by 875, so x is (1440 - 1000) /
  // 2 = 220 and y is 25 + 115 / 2 = 82, truncated.
  EXPECT_EQ(window->position.x, 220);
  EXPECT_EQ(window->position.y, 82);
  EXPECT_TRUE(ui.shell().window("chatbot")->visible);
  EXPECT_EQ(setup_scope(), scope);
  EXPECT_EQ(ui.event_targets("calendar:request-current-session"), Strings{"chatbot"});
  EXPECT_EQ(ui.event_targets("calendar:refresh"), Strings{""});

  // Moved away and shown again: the same window, centred again, the set-up wish gone.
  ASSERT_TRUE(ui.shell().set_window_position("session-calendar", {5, 5}));
  EXPECT_EQ(show(), "(null)");
  // The widget, the chat and one calendar; a fourth label would mean that showing again opened a
  // second window.
  EXPECT_EQ(ui.shell().window_labels().size(), 3u);
  EXPECT_EQ(ui.shell().window("session-calendar")->position.x, 220);
  EXPECT_EQ(setup_scope(), std::nullopt);

  // Without the chat window the calendar is shown where it is.
  ASSERT_TRUE(ui.shell().close_window("chatbot"));
  ASSERT_TRUE(ui.shell().set_window_position("session-calendar", {5, 5}));
  ASSERT_TRUE(ui.shell().hide_window("session-calendar"));
  EXPECT_EQ(show(), "(null)");
  EXPECT_TRUE(ui.shell().window("session-calendar")->visible);
  EXPECT_EQ(ui.shell().window("session-calendar")->position.x, 5);
}

TEST_F(CalendarWindowTest, HidingForgetsTheWindowsRequestsAndKeepsTheChatWindowsMeeting) {
  ASSERT_EQ(show(true), "(null)");
  {
    std::lock_guard lock(calendar->current_session_mutex);
    calendar->current_session = detection::CalendarCurrentSession{scope, "m"};
  }
  store_open_request();
  // This call hides the window and keeps it alive, while hide_session_calendar further down closes
  // it.
  hide_session_calendar_window(ui.app());
  EXPECT_TRUE(ui.shell().window_exists("session-calendar"));
  EXPECT_FALSE(ui.shell().window("session-calendar")->visible);
  EXPECT_FALSE(open_request_stored());
  EXPECT_EQ(setup_scope(), std::nullopt);
  // The current session is stored apart from the window's own requests and must outlive a hide.
  EXPECT_EQ(detection::calendar_current_session_id(*calendar, scope), "m");

  store_open_request();
  EXPECT_TRUE(hide_session_calendar(calendar, ui.app()));
  EXPECT_FALSE(ui.shell().window_exists("session-calendar"));
  EXPECT_FALSE(open_request_stored());
  // One event from each of the two hides, both addressed to the calendar window, so the closing
  // one found the window still there.
  EXPECT_EQ(ui.event_targets("calendar:hidden"), (Strings{"session-calendar", "session-calendar"}));
  // With no window left it still forgets the request; the event finds no window to go to.
  store_open_request();
  EXPECT_TRUE(hide_session_calendar(calendar, ui.app()));
  EXPECT_FALSE(open_request_stored());
}

TEST_F(CalendarWindowTest, WhileTheWorkflowsCheckRunsOnlyItsOpeningStepsOpenTheCalendar) {
  sealed_case::clear_check_stages();
  sealed_case::UiCheckCase record;
  record.which = sealed_case::kSessionWorkflowsMode;
  // The check state is initialised from the record before the workflows state is installed; both
  // must succeed for the steps below to be counted.
  ASSERT_TRUE(sealed_case::init_capture_check_state(record));
  sealed_case::SessionWorkflowsState installed;
  installed.account = kUser;
  ASSERT_TRUE(sealed_case::install_session_workflows_state(installed));
  // The lock is held by the local state and ends with the lambda, so it is free again before show
  // runs and needs the same state.
  auto at = [](std::uint64_t step, bool readback) {
    auto state = sealed_case::lock_session_workflows_state();
    (*state)->step = step;
    (*state)->readback = readback;
  };
  using Counts = std::pair<std::uint64_t, std::uint64_t>;
  auto counts = [] {
    auto state = sealed_case::lock_session_workflows_state();
    return Counts((*state)->progress.calendar_opens, (*state)->progress.unexpected_actions);
  };
  // Steps 0 and 2 outside readback are the ones counted as expected openings, giving the pair (2,
  // 0).
  for (std::uint64_t step : {0u, 2u}) {
    at(step, false);
    EXPECT_EQ(show(), "(null)");
  }
  EXPECT_EQ(counts(), Counts(2, 0));
  // Step 1, and step 0 during readback, still open the calendar but count as unexpected, so the
  // pair ends at (2, 2) and a failure text is recorded.
  at(1, false);
  EXPECT_EQ(show(), "(null)");
  at(0, true);
  EXPECT_EQ(show(), "(null)");
  EXPECT_EQ(counts(), Counts(2, 2));
  EXPECT_EQ((*sealed_case::lock_session_workflows_state())->failure, "workflows_calendar_open_unexpected");
  // Without this a later test in the same process would still run under the check.
  sealed_case::clear_ui_check_case();
  sealed_case::clear_check_stages();
}

}  // namespace
}  // namespace quorvil::session_calendar
