// The meeting calendar window under a private X server: opened from a meeting's calendar
// action in the chat window's history, centred on the chat window's work area, its week and its
// month with the stored meetings (the estimated one marked) and the Outlook calendar's event
// from the calendar peer, a refused opening's sentence, and
// a meeting clicked there opened in the chat window with its transcript while the calendar goes
// away, the meeting then marked as the one shown.
#include <gtest/gtest.h>

#include <cmath>


#include "app/shell_assembly.h"
#include "calendars/calendar_integrations.h"
#include "detection/calendar_state.h"
#include "platform/secrets/fake/memory_secret_store.h"
#include "desktop/utility_windows.h"
#include "session_calendar/meeting_times.h"
#include "sessions/session_manager.h"
#include "storage/account_scope.h"
#include "storage/transcript_line.h"
#include "support/gtk_host.h"
#include "support/meeting_fixture.h"
#include "support/page_queries.h"
#include "support/outlook_calendar_peer.h"
#include "support/wait.h"
#include "support/web_view_picture.h"
#include "todos/todo_store.h"

namespace quorvil::session_calendar {
namespace {

using core::Json;
using testing::GtkHost;

constexpr const char* kCalendar = "session-calendar";
constexpr const char* kBudgetMeeting = "2026-12-01_100000";
constexpr const char* kStandupMeeting = "2026-12-01_090000";

using testing::tid;

class MeetingCalendarWindowTest : public sessions::MeetingStoreTest {
 protected:
  void SetUp() override {
    host = GtkHost::get();
    if (!host) GTEST_SKIP();
    auto& states = host->states();
    ASSERT_TRUE(states.try_manage(
        std::make_shared<sessions::SessionManagerState>(
        sessions::SessionManagerState{std::make_shared<sessions::SessionManager>(root())})));
    // The windows as the program declares them, which the calendar window is made from.
    auto windows = host->context().config.windows;
    app::adjust_window_definitions(windows, app::WebViewProfile::AsDeclared);
    (void)states.try_manage(std::make_shared<desktop::WindowDefinitions>(desktop::WindowDefinitions{windows}));
    (void)states.try_manage(std::make_shared<detection::CalendarState>());
    calendar = states.try_state<detection::CalendarState>();

    // The meetings and the calendar's event start now, so that they stand in the week and the
    // month the window opens on.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    connect_outlook(now);
    auto review = make_meeting(kBudgetMeeting, storage::SessionState::Ready, true, *calendar_time_text(now));
    review.name = "Budget review";
    review.meeting->ended_at = calendar_time_text(now + 45 * 60'000);
    ASSERT_TRUE(save_session_metadata(root(), review));
    auto line = sessions::MeetingStoreTest::line("r1", "Shall we start with the budget?", "Ada");
    line.timestamp = 2'000;
    write(data(kBudgetMeeting) / "transcript.json", *storage::serialize_transcript_lines_pretty({line}));
    auto done = todos::new_todo_item("t1", "Send the figures");
    done.status = todos::TodoStatus::Completed;
    write(data(kBudgetMeeting) / "todos.json",
          *todos::serialize_todo_list_pretty({done, todos::new_todo_item("t2", "Book the room")}));
    // A recording that left no end: its end is estimated from the live transcript.
    auto standup = make_meeting(kStandupMeeting, storage::SessionState::Ready, true, *calendar_time_text(now));
    standup.name = "Standup";
    ASSERT_TRUE(save_session_metadata(root(), standup));
    auto spoken = sessions::MeetingStoreTest::line("s1", "Morning, all.");
    spoken.timestamp = 60'000;
    spoken.end_timestamp = 90'000;
    write_realtime_transcript(kStandupMeeting, {spoken});
  }

  // Outlook connected, its events served by the calendar peer: "Weekly sync" from `now` for
  // half an hour.
  void connect_outlook(std::int64_t now) {
    const core::SystemTime start{std::chrono::milliseconds(now)};
    auto served = testing::serve_outlook_event(dir(), {"e1", "Weekly sync", start, start + std::chrono::minutes(30)},
                                               std::make_shared<platform::MemorySecretStore>());
    ASSERT_TRUE(served) << served.error().message;
    peer.emplace(std::move(served->peer));
    ASSERT_TRUE(host->states().try_manage(served->integrations)) << "one calendar test per process";
  }

  ::testing::AssertionResult on(const std::string& label, const std::string& script, const Json& expected) {
    return host->shows(label, script, expected);
  }
  bool calendar_visible() {
    auto state = host->shell().window_state(kCalendar);
    return state && state->visible;
  }
  static std::string tiles(const std::string& view) {
    return "return [...document.querySelectorAll('." + view +
           " [data-testid^=\"calendar-meeting-\"]')].map(t => [t.dataset.testid, "
           "t.querySelector('.meeting-calendar-tile-title').textContent, "
           "t.querySelector('.meeting-calendar-tile-time').textContent.startsWith('\u2248'), "
           "t.querySelector('.meeting-calendar-tile-todos')?.textContent ?? null]);";
  }

  GtkHost* host = nullptr;
  std::shared_ptr<detection::CalendarState> calendar;
  std::optional<testing::PeerProcess> peer;
};

TEST_F(MeetingCalendarWindowTest, TheHistoryOpensTheCalendarWhoseMeetingOpensInTheChatWindow) {
  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  ASSERT_TRUE(host->click("chatbot", "li:has([data-session-id=\"" + std::string(kBudgetMeeting) + "\"]) " +
                                         tid("session-history-actions") + " button:has(.lucide-calendar-days)"));
  ASSERT_TRUE(testing::wait_until([&] { return calendar_visible(); }, std::chrono::seconds(30)));

  // Centred on the work area of the chat window's monitor, once the window manager has taken
  // the placement (its answer may come after the window shows).
  const auto area = host->shell().monitors().front().work_area;
  std::optional<shell::WindowState> window;
  const auto centred = [&] {
    auto state = host->shell().window_state(kCalendar);
    if (!state) return false;
    window = *state;
    // A window made just now is placed before the window manager framed it: its title bar is
    // not counted yet.
    const double frame = window->outer.size.height - window->inner.size.height;
    return std::abs(window->outer.position.x + window->outer.size.width / 2 - (area.position.x + area.size.width / 2)) <=
               1 &&
           std::abs(window->outer.position.y + window->outer.size.height / 2 -
                    (area.position.y + area.size.height / 2)) <= frame / 2 + 1;
  };
  EXPECT_TRUE(testing::wait_until(centred))
      << "the calendar is not centred on the work area " << area.position.x << "," << area.position.y << " "
      << area.size.width << "x" << area.size.height << ": " << (window ? window->outer.position.x : -1) << ","
      << (window ? window->outer.position.y : -1) << " " << (window ? window->outer.size.width : -1) << "x"
      << (window ? window->outer.size.height : -1);

  const Json meetings = Json::array({Json::array({std::string("calendar-meeting-") + kStandupMeeting, "Standup", true, nullptr}),
                                     Json::array({std::string("calendar-meeting-") + kBudgetMeeting, "Budget review", false, "1/2"})});
  ASSERT_TRUE(on(kCalendar, tiles("meeting-calendar-week"), meetings));
  const std::string review_tile = tid(std::string("calendar-meeting-") + kBudgetMeeting);
  const std::string event_tile = tid("calendar-event-outlook-e1");
  const std::string event_title = "return document.querySelector('" + event_tile +
                                  " .meeting-calendar-tile-title')?.textContent ?? null;";
  ASSERT_TRUE(on(kCalendar, event_title, "Weekly sync"));
  EXPECT_TRUE(on(kCalendar, "return document.querySelector('.meeting-calendar-timezone').textContent.length > 0;", true));
  EXPECT_TRUE(testing::pictured(*host, kCalendar, "meeting-calendar-week", {".meeting-calendar-header", review_tile, event_tile}));
  ASSERT_TRUE(host->click(kCalendar, ".meeting-calendar-view button:nth-child(2)"));
  ASSERT_TRUE(on(kCalendar, tiles("meeting-calendar-month"), meetings));
  EXPECT_TRUE(on(kCalendar, "return document.querySelectorAll('.meeting-calendar-month .meeting-calendar-day').length;", 42));
  EXPECT_TRUE(on(kCalendar, event_title, "Weekly sync"));
  EXPECT_TRUE(testing::pictured(*host, kCalendar, "meeting-calendar-month", {".meeting-calendar-header", review_tile, event_tile}));
  ASSERT_TRUE(host->click(kCalendar, ".meeting-calendar-view button:nth-child(1)"));
  ASSERT_TRUE(on(kCalendar, tiles("meeting-calendar-week"), meetings));

  // Another opening still under way: the click is refused, in words.
  {
    std::lock_guard lock(calendar->mutex);
    calendar->pending_open = detection::PendingCalendarOpen{"held", kStandupMeeting, storage::account_scope_for_user(kUser),
                                                            std::chrono::steady_clock::now(), false, "settings", true};
  }
  ASSERT_TRUE(host->click(kCalendar, review_tile));
  ASSERT_TRUE(on(kCalendar, "return document.querySelector('.meeting-calendar-error')?.textContent ?? null;",
                 "A recording or another opening is under way; try again when it ends."));
  EXPECT_TRUE(testing::pictured(*host, kCalendar, "meeting-calendar-refused", {".meeting-calendar-error"}));
  detection::clear_calendar_window_requests(*calendar);

  ASSERT_TRUE(host->click(kCalendar, review_tile));
  EXPECT_TRUE(on("chatbot", "return [...document.querySelectorAll('.meetings-line .meetings-text')].map(l => l.textContent);",
                 Json::array({"Shall we start with the budget?"})));
  EXPECT_TRUE(testing::wait_until([&] { return !calendar_visible(); }));
  EXPECT_TRUE(on(kCalendar,
                 "const t = document.querySelector('" + review_tile + "');"
                 "return [t?.getAttribute('aria-current') ?? null, !!t?.querySelector('" +
                     tid("calendar-current-session-dot") + "'), document.querySelector('.meeting-calendar-error')?.textContent ?? null];",
                 Json::array({"true", true, nullptr})));
}

}  // namespace
}  // namespace quorvil::session_calendar
