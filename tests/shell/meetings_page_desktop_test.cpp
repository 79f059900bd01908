// The chat window's meetings page on a desktop: a private X server with openbox, the widget, its
// menu, the chat window and the meeting calendar over one meeting store. "New Session" in the
// widget's menu brings a person back from an opened meeting to the meetings page, and the Run of
// a to-do works on the meeting the page shows, whichever meeting the program made current
// meanwhile (a recording finished in incognito mode leaves its own meeting current, "New
// Session" a new one).
#include <gtest/gtest.h>

#include "app/shell_assembly.h"
#include "calendars/calendar_integrations.h"
#include "detection/calendar_state.h"
#include "desktop/utility_windows.h"
#include "platform/secrets/fake/memory_secret_store.h"
#include "session_calendar/meeting_times.h"
#include "sessions/session_manager.h"
#include "storage/transcript_line.h"
#include "support/gtk_host.h"
#include "support/meeting_fixture.h"
#include "support/page_queries.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/wait.h"
#include "support/web_view_picture.h"
#include "todos/todo_store.h"

namespace quorvil::sessions::meetings_page {
namespace {

using namespace std::chrono_literals;
using core::Json;
using testing::GtkHost;
using testing::tid;

constexpr const char* kReviewMeeting = "2026-12-01_100000";
constexpr const char* kPrivateMeeting = "2026-12-01_110000";
constexpr const char* kCalendar = "session-calendar";
// The to-do names notes.txt, attached twice to the first meeting: its run stops before the
// agent, saying which file it means, once it found the to-do among that meeting's.
constexpr const char* kTwoNotesFiles = "Ambiguous file target 'notes.txt': use its full attached path";

// What the meetings page offers, each visible: the composer that starts a meeting, the pasted
// transcript and the imported recording; and whether a meeting is opened beneath.
const char* kMeetingsPageOffers = R"(
  const shown = (selector) => {
    const node = document.querySelector(selector);
    return node && node.getClientRects().length > 0 ? node.textContent.trim() : null;
  };
  return [shown('.meetings-composer h2'), shown('.meetings-paste-open'), shown('.import-recording-start'),
          !!document.querySelector('.meetings-opened')];)";

class MeetingsPageDesktopTest : public MeetingStoreTest {
 protected:
  void SetUp() override {
    host = GtkHost::get();
    if (!host) GTEST_SKIP();
    // The to-do commands read the meetings where the program keeps them.
    env.set("QUORVIL_SESSIONS_DIR", (dir() / "sessions").string());
    auto& states = host->states();
    manager = std::make_shared<SessionManager>(root());
    ASSERT_TRUE(states.try_manage(std::make_shared<SessionManagerState>(SessionManagerState{manager})));
    auto windows = host->context().config.windows;
    app::adjust_window_definitions(windows, app::WebViewProfile::AsDeclared);
    (void)states.try_manage(std::make_shared<desktop::WindowDefinitions>(desktop::WindowDefinitions{windows}));
    (void)states.try_manage(std::make_shared<detection::CalendarState>());
    (void)states.try_manage(std::make_shared<calendars::CalendarIntegrations>(
        calendars::NotConfigured{}, calendars::NotConfigured{}, std::make_shared<platform::MemorySecretStore>()));

    // Two finished meetings of this week, the first with a to-do.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    for (const auto& [id, name, at] : {std::tuple{kReviewMeeting, "Budget review", now - 3 * 3'600'000},
                                       std::tuple{kPrivateMeeting, "Private call", now - 3'600'000}}) {
      auto record = make_meeting(id, storage::SessionState::Ready, true, *session_calendar::calendar_time_text(at));
      record.name = name;
      if (std::string(id) == kReviewMeeting) {
        for (const char* folder : {"one", "two"}) {
          write(dir() / folder / "notes.txt", "notes\n");
          record.context_files.push_back((dir() / folder / "notes.txt").string());
        }
      }
      ASSERT_TRUE(save_session_metadata(root(), record));
      write(data(id) / "transcript.json",
            *storage::serialize_transcript_lines_pretty({line("l1", std::string("Spoken in ") + name, "Ada")}));
    }
    auto todo = todos::new_todo_item("task-1", "Fix the notes");
    todo.target_files = std::vector<std::string>{"notes.txt"};
    write(data(kReviewMeeting) / "todos.json", *todos::serialize_todo_list_pretty({todo}));

    auto opened = host->open_widget_and_chat();
    ASSERT_TRUE(opened) << opened.error().message;
    opened = host->open_declared("context-menu");
    ASSERT_TRUE(opened) << opened.error().message;
  }
  void TearDown() override {
    if (!host) return;
    for (const char* label : {"context-menu", kCalendar}) (void)host->shell().close_window(label);
  }

  ::testing::AssertionResult on(const std::string& label, const std::string& script, const Json& expected) {
    return host->shows(label, script, expected);
  }
  bool visible(const std::string& label, bool wanted) {
    return testing::wait_until([&] {
      auto state = host->shell().window_state(label);
      return (state && state->visible) == wanted;
    }, 60s);
  }

  // Opens the meeting from the meetings page and waits for its transcript.
  void open_from_the_page(const std::string& id) {
    ASSERT_TRUE(host->click("chatbot", ".meetings-row[data-meeting-id=\"" + id + "\"]"));
    ASSERT_TRUE(on("chatbot", "return document.querySelector('.meetings-opened')?.dataset.meetingId ?? null;", id));
  }
  // A recording made and finished in incognito mode leaves its meeting the current one, the
  // chat window hidden meanwhile: the page still shows the meeting it showed.
  void finish_a_meeting_unseen(const std::string& id) {
    testing::run(manager->make_current_session(id));
    ASSERT_EQ(testing::run(manager->current_session_id()), std::optional<std::string>(id));
  }
  // "New Session" in the menu of a right click on the widget.
  void new_session_from_the_widget_menu() {
    auto clicked = host->eval("main", R"(
      document.querySelector('.widget-orb').dispatchEvent(new MouseEvent('contextmenu',
          {bubbles: true, cancelable: true, button: 2, screenX: 1300, screenY: 800}));
      return 1;)");
    ASSERT_TRUE(clicked) << clicked.error().message;
    ASSERT_TRUE(visible("context-menu", true));
    ASSERT_TRUE(host->click("context-menu", "[data-menu-entry=\"newSession\"]"));
    ASSERT_TRUE(visible("context-menu", false));
    ASSERT_TRUE(testing::wait_until([&] {
      auto current = testing::run(manager->current_session_id());
      return current && *current != kReviewMeeting && *current != kPrivateMeeting;
    }, 60s));
  }
  // The meeting calendar from the meeting's calendar action, on the meetings page or in the
  // history over the opened meeting, then the meeting's tile there.
  void open_from_the_calendar(const std::string& id, bool from_the_page) {
    const std::string action = "li:has([data-session-id=\"" + id + "\"]) " + tid("session-history-calendar");
    if (!from_the_page) ASSERT_TRUE(host->click("chatbot", tid("header-history-button")));
    ASSERT_TRUE(host->click("chatbot", action));
    ASSERT_TRUE(visible(kCalendar, true));
    ASSERT_TRUE(host->click(kCalendar, tid(std::string("calendar-meeting-") + id)));
    ASSERT_TRUE(visible(kCalendar, false));
    ASSERT_TRUE(on("chatbot", "return document.querySelector('.meetings-opened')?.dataset.meetingId ?? null;", id));
  }
  // Runs the to-do on the page and answers what its row says once the run ended.
  ::testing::AssertionResult runs_to(const std::string& todo, const Json& said) {
    if (auto clicked = host->click("chatbot", tid("todo-run-" + todo)); !clicked) return clicked;
    return on("chatbot",
              "return document.querySelector('" + tid("todo-row-error-" + todo) + "')?.textContent ?? null;", said);
  }

  GtkHost* host = nullptr;
  testing::ScopedEnv env;
  std::shared_ptr<SessionManager> manager;
};

TEST_F(MeetingsPageDesktopTest, NewSessionFromTheWidgetMenuBringsBackTheMeetingsPage) {
  ASSERT_TRUE(on("chatbot", kMeetingsPageOffers, Json::array({"Ask the assistant", "Paste transcript", "Import a recording", false})));
  open_from_the_page(kReviewMeeting);
  // "← Meetings" shows the history over the meeting, which stays open beneath it.
  ASSERT_TRUE(host->click("chatbot", tid("header-history-button")));
  EXPECT_TRUE(on("chatbot", "return document.querySelectorAll('.meetings-history " + tid("session-history-row") + "').length;", 2));
  ASSERT_TRUE(host->click("chatbot", tid("session-history-close")));
  EXPECT_TRUE(on("chatbot", kMeetingsPageOffers, Json::array({nullptr, nullptr, "Import a recording", true})));

  new_session_from_the_widget_menu();
  EXPECT_TRUE(visible("chatbot", true));
  EXPECT_TRUE(on("chatbot", kMeetingsPageOffers, Json::array({"Ask the assistant", "Paste transcript", "Import a recording", false})));
  EXPECT_TRUE(on("chatbot", "return [...document.querySelectorAll('.meetings-list .meetings-title')].map(t => t.textContent);",
                 Json::array({"Private call", "Budget review"})));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "meetings-page-after-new-session",
                                {".meetings-composer h2", ".meetings-paste-open", ".import-recording-start"}));
  // The page's meeting opens again from its list.
  open_from_the_page(kReviewMeeting);
}

TEST_F(MeetingsPageDesktopTest, RunWorksOnTheMeetingShownWhileAnotherIsCurrent) {
  open_from_the_page(kReviewMeeting);
  finish_a_meeting_unseen(kPrivateMeeting);
  EXPECT_TRUE(runs_to("task-1", kTwoNotesFiles));
  EXPECT_EQ(testing::run(manager->current_session_id()), std::optional<std::string>(kReviewMeeting));
  ASSERT_EQ(host->eval("chatbot", "document.querySelector('" + tid("todo-row-task-1") +
                                     "').scrollIntoView({block: 'center'}); return 1;").value_or(Json()), 1);
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "meetings-page-run-on-shown-meeting", {tid("todo-row-task-1")}));
}

// The first meeting finished, the second recorded and finished in incognito mode, "New Session"
// from the widget's menu, the first meeting opened from the meeting calendar: its to-do runs.
TEST_F(MeetingsPageDesktopTest, TheFirstMeetingOpenedFromTheCalendarAfterNewSessionRunsItsToDo) {
  open_from_the_page(kReviewMeeting);
  finish_a_meeting_unseen(kPrivateMeeting);
  new_session_from_the_widget_menu();
  const bool on_the_page = on("chatbot", kMeetingsPageOffers,
                              Json::array({"Ask the assistant", "Paste transcript", "Import a recording", false}));
  EXPECT_TRUE(on_the_page);
  open_from_the_calendar(kReviewMeeting, on_the_page);
  EXPECT_TRUE(runs_to("task-1", kTwoNotesFiles));
}

}  // namespace
}  // namespace quorvil::sessions::meetings_page
