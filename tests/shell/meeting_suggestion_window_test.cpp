// The meeting suggestion window under a private X server with openbox: made hidden once
// detection can run, shown in the bottom-right corner of the work area without taking the
// focus when Zoom's call is seen, above the chat and the widget whichever has the focus or is
// clicked, its failure on screen, and gone when dismissed or closed.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <iterator>

#include "app/detection_seams.h"
#include "app/run_events.h"
#include "app/window_event_routing.h"
#include "detection/suggestion_placement.h"
#include "detection_commands/reminder_loop.h"
#include "detection_commands/detection_runtime.h"
#include "detection_commands/suggestion_window.h"
#include "shell/window_events.h"
#include "storage/account_scope.h"
#include "support/gtk_host.h"
#include "support/run_task.h"
#include "support/scripted_observation.h"
#include "support/wait.h"
#include "support/web_view_picture.h"

namespace quorvil::detection_commands {
namespace {

using namespace std::chrono_literals;
using core::Json;
using detection::MeetingAppProcess;

using testing::ScriptedObservation;

class MeetingSuggestionWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = testing::GtkHost::get();
    if (!host) GTEST_SKIP();
    app = host::AppHandle{&host->shell(), &host->states()};
    if (!host->states().try_state<MeetingDetectionState>()) app::register_meeting_detection(app);
    state = host->states().try_state<MeetingDetectionState>();
    state->now = [this] { return now.load(); };
    storage::set_active_account_scope(7);
    auto source = std::make_unique<ScriptedObservation>();
    observation = source.get();
    runtime.emplace(app, state, std::move(source), [] { return true; });
  }
  void TearDown() override {
    if (!host) return;
    shell::set_window_event_handler(nullptr);
    reset_meeting_detection_state(app, *state);
    if (host->shell().window_exists(kSuggestionWindow)) (void)host->shell().close_window(kSuggestionWindow);
    state->now = [] { return std::chrono::steady_clock::now(); };
    storage::set_active_account_scope(std::nullopt);
  }

  void tick(const std::vector<MeetingAppProcess>& processes) {
    now = now.load() + 100ms;
    observation->snapshot = detection::AudioSessionSnapshot{processes, now.load(), now.load()};
    testing::run(runtime->poll().tick());
  }
  bool prompted() { return meeting_detection_status(app, *state).prompt.has_value(); }
  std::optional<shell::WindowState> window() {
    auto current = host->shell().window_state(kSuggestionWindow);
    if (!current) return std::nullopt;
    return *current;
  }
  bool visible() {
    auto current = window();
    return current && current->visible;
  }
  ::testing::AssertionResult shows(const std::string& script, const Json& expected) {
    return host->shows(std::string(kSuggestionWindow), script, expected);
  }

  // Whether the suggestion (the window `label`) lies above the windows `others` on the screen,
  // as the window manager stacks them.
  bool on_top_of(const std::vector<std::string>& others) { return lies_above(std::string(kSuggestionWindow), others); }
  bool lies_above(const std::string& label, const std::vector<std::string>& others) {
    auto stacking = host->x().stacking();
    auto window = host->shell().native_window_id(label);
    if (!stacking || !window) return false;
    const auto place = [&](std::uint64_t id) { return std::ranges::find(*stacking, id) - stacking->begin(); };
    const auto at = place(*window);
    if (at == std::ssize(*stacking)) return false;
    return std::ranges::all_of(others, [&](const std::string& below) {
      auto other = host->shell().native_window_id(below);
      return other && place(*other) < at;
    });
  }
  std::string stacking_text() {
    std::string text;
    for (const std::string& label : {std::string("main"), std::string("chatbot"), std::string(kSuggestionWindow)}) {
      auto id = host->shell().native_window_id(label);
      text += fmt::format("{}={:#x} ", label, id ? *id : 0);
    }
    auto stacking = host->x().stacking();
    text += "stacking (bottom first):";
    for (auto id : stacking ? *stacking : std::vector<std::uint64_t>{}) text += fmt::format(" {:#x}", id);
    return text;
  }
  // Focuses `label` and waits until the window manager has made it the active window.
  ::testing::AssertionResult focus(const std::string& label) {
    auto id = host->shell().native_window_id(label);
    if (!id || !host->shell().focus_window(label)) return ::testing::AssertionFailure() << "no window " << label;
    if (testing::wait_until([&] { return host->x().active_window().value_or(0) == *id; })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << label << " did not become the active window";
  }

  // An Outlook calendar whose "Weekly sync" began 5 minutes ago and ends in 25.
  std::shared_ptr<calendars::CalendarIntegrations> weekly_sync_under_way() {
    auto integrations =
        std::make_shared<calendars::CalendarIntegrations>(calendars::NotConfigured{}, calendars::NotConfigured{}, nullptr);
    auto connection = calendars::new_calendar_connection("r", integrations->now());
    const auto wall = state->wall_now();
    connection.events = {
        calendars::CalendarEvent{"sync", "Weekly sync", calendars::TimedSpan{{wall - 5min}, {wall + 25min}}, {}, {}}};
    integrations->slot(calendars::CalendarProvider::Outlook).state = std::move(connection);
    return integrations;
  }
  // The widget and the chat open, the chat over the upper left of the suggestion's place and
  // focused; `remind` makes a reminder, which must land above both and stay above whichever
  // of them takes the focus.
  void stays_above_the_chat_and_the_widget(const std::string& kind, const std::function<void()>& remind) {
    shell::set_window_event_handler(
        [app = app](std::string_view label, shell::WindowEvent event, std::span<const std::string> dropped) {
          app::route_window_event(app, label, event, dropped);
        });
    tick({});
    ASSERT_TRUE(testing::wait_until([&] { return window().has_value(); }));
    auto& shell = host->shell();
    if (!shell.window_exists("main")) ASSERT_TRUE(host->open_widget_and_chat());
    auto chat = shell.window_state("chatbot");
    ASSERT_TRUE(chat);
    // 40 pixels down into the suggestion's place, 100 to its left.
    const auto monitor = shell.monitors().front();
    const auto& area = monitor.work_area;  // physical pixels, the chat's place logical ones
    const double scale = monitor.scale_factor;
    const double left =
        (area.position.x + area.size.width) / scale - detection::kSuggestionMargin - detection::kSuggestionWidth;
    const double top =
        (area.position.y + area.size.height) / scale - detection::kSuggestionMargin - detection::kSuggestionHeight;
    ASSERT_TRUE(shell.set_window_position("chatbot", {left - 100, top + 40 - chat->outer.size.height / scale}));

    ASSERT_TRUE(focus("chatbot"));
    remind();
    ASSERT_TRUE(prompted());
    ASSERT_TRUE(testing::wait_until([&] { return visible(); }));
    EXPECT_TRUE(testing::wait_until([&] { return on_top_of({"chatbot", "main"}); })) << stacking_text();
    EXPECT_TRUE(host->x().screenshot(testing::screenshot_folder() /
                                     fmt::format("meeting-suggestion-{}-above-chat-screen.png", kind)));
    // The widget, then the chat, takes the focus: each is raised, and the reminder goes back on top.
    for (const char* focused : {"main", "chatbot"}) {
      ASSERT_TRUE(focus(focused));
      EXPECT_TRUE(testing::wait_until([&] { return on_top_of({"chatbot", "main"}); })) << focused << " " << stacking_text();
    }
    // A click into the chat that has the focus already: the window manager raises the chat on
    // every click, with no change of focus, and the widget goes back above it and the reminder
    // on top all the same, while the keyboard stays with the chat the person clicked.
    ASSERT_TRUE(click_into_chat());
    EXPECT_TRUE(testing::wait_until([&] { return on_top_of({"chatbot", "main"}) && lies_above("main", {"chatbot"}); }))
        << "click " << stacking_text();
    EXPECT_TRUE(host->x().screenshot(testing::screenshot_folder() /
                                     fmt::format("meeting-suggestion-{}-above-clicked-chat-screen.png", kind)));
    EXPECT_EQ(host->x().active_window().value_or(0), host->shell().native_window_id("chatbot").value_or(1));
    EXPECT_TRUE(host->shell().window_state("chatbot")->focused);
    EXPECT_FALSE(window()->focused);
  }
  // A real click of the pointer into the left of the chat, which neither the reminder nor the
  // widget covers; returns once the chat's page has seen the press, which the window manager
  // hands on after it has raised the chat.
  ::testing::AssertionResult click_into_chat() {
    constexpr const char* kCounted =
        "if (window.__presses === undefined) {"
        "  window.__presses = 0;"
        "  window.addEventListener('mousedown', () => { window.__presses += 1; }, true);"
        "}"
        "return window.__presses;";
    auto before = host->eval("chatbot", kCounted);
    auto chat = host->shell().window_state("chatbot");
    if (!before || !before->is_number_integer() || !chat) return ::testing::AssertionFailure() << "no chat to click";
    const int x = shell::to_pixel(chat->outer.position.x) + 30;
    const int y = shell::to_pixel(chat->outer.position.y + chat->outer.size.height / 2);
    if (auto moved = host->x().move_pointer(x, y); !moved) return ::testing::AssertionFailure() << moved.error().message;
    if (auto down = host->x().pointer_button(true); !down) return ::testing::AssertionFailure() << down.error().message;
    if (auto up = host->x().pointer_button(false); !up) return ::testing::AssertionFailure() << up.error().message;
    return host->shows("chatbot", "return window.__presses ?? 0;", before->get<int>() + 1);
  }

  testing::GtkHost* host = nullptr;
  host::AppHandle app;
  std::shared_ptr<MeetingDetectionState> state;
  ScriptedObservation* observation = nullptr;
  std::optional<DetectionRuntime> runtime;
  std::atomic<detection::Instant> now{std::chrono::steady_clock::now()};
};

const std::vector<MeetingAppProcess> kZoomCall = {{"zoom:10", "zoom", {}, true, true}};

TEST_F(MeetingSuggestionWindowTest, ZoomsCallIsOfferedInTheCornerWithoutTheFocusAndDismissed) {
  tick({});
  ASSERT_TRUE(testing::wait_until([&] { return window().has_value(); }));
  EXPECT_FALSE(visible());

  for (int i = 0; i < 30 && !prompted(); ++i) tick(kZoomCall);
  ASSERT_TRUE(prompted());
  ASSERT_TRUE(testing::wait_until([&] { return visible(); }));
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"meeting-suggestion\"]').textContent;",
                    "ZoomTake notesDismiss"));
  const auto shown = *window();
  EXPECT_FALSE(shown.focused);
  EXPECT_FALSE(shown.decorated);
  const auto monitor = host->shell().monitors().front();
  const auto area = shell::to_pixel_area(monitor.work_area);
  const int margin = static_cast<int>(detection::kSuggestionMargin * monitor.scale_factor);
  EXPECT_EQ(shell::to_pixel(shown.outer.position.x + shown.outer.size.width), area.right - margin);
  EXPECT_EQ(shell::to_pixel(shown.outer.position.y + shown.outer.size.height), area.bottom - margin);
  EXPECT_TRUE(testing::pictured(*host, std::string(kSuggestionWindow), "meeting-suggestion",
                                {"[data-testid=\"meeting-suggestion-take-notes\"]"}));

  ASSERT_TRUE(host->click(std::string(kSuggestionWindow), "[data-testid=\"meeting-suggestion-dismiss\"]"));
  EXPECT_TRUE(testing::wait_until([&] { return !visible(); }));
  EXPECT_FALSE(prompted());
  EXPECT_TRUE(window().has_value());
}

TEST_F(MeetingSuggestionWindowTest, ACalendarMeetingUnderWayIsOfferedUnderItsTitle) {
  auto integrations = weekly_sync_under_way();
  tick({});
  ASSERT_TRUE(testing::wait_until([&] { return window().has_value(); }));

  testing::run(calendar_reminder_step(app, state, integrations));
  ASSERT_TRUE(prompted());
  ASSERT_TRUE(testing::wait_until([&] { return visible(); }));
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"meeting-suggestion\"]').textContent;",
                    "Weekly syncTake notesDismiss"));
  EXPECT_TRUE(testing::pictured(*host, std::string(kSuggestionWindow), "meeting-suggestion-calendar",
                                {"[data-testid=\"meeting-suggestion-take-notes\"]"}));
  ASSERT_TRUE(host->click(std::string(kSuggestionWindow), "[data-testid=\"meeting-suggestion-dismiss\"]"));
  EXPECT_TRUE(testing::wait_until([&] { return !visible(); }));
  EXPECT_FALSE(prompted());
}

// Each reminder, shown while the chat has the focus and lies over the corner (the widget lies
// there too), lands above the two, and stays above whichever of them takes the focus.
TEST_F(MeetingSuggestionWindowTest, TheMeetingReminderStaysAboveTheChatAndTheWidget) {
  stays_above_the_chat_and_the_widget("meeting", [&] {
    for (int i = 0; i < 30 && !prompted(); ++i) tick(kZoomCall);
  });
}

TEST_F(MeetingSuggestionWindowTest, TheCalendarReminderStaysAboveTheChatAndTheWidget) {
  auto integrations = weekly_sync_under_way();
  stays_above_the_chat_and_the_widget("calendar", [&] { testing::run(calendar_reminder_step(app, state, integrations)); });
}

TEST_F(MeetingSuggestionWindowTest, AFailedStartStaysOnScreenUntilThePersonClosesIt) {
  tick({});
  {
    std::lock_guard lock(state->detection.start_mutex);
    state->detection.starting_prompt = detection::MicrophonePrompt{"p1", "zoom", "Zoom"};
    state->detection.start_failed = true;
  }
  emit_meeting_detection_snapshot(app, *state);
  ASSERT_TRUE(testing::wait_until([&] { return visible(); }));
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"meeting-suggestion-error\"]')?.textContent ?? null;",
                    "The recording could not be started."));
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"meeting-suggestion-take-notes\"]') === null;", true));
  EXPECT_TRUE(testing::pictured(*host, std::string(kSuggestionWindow), "meeting-suggestion-failed",
                                {"[data-testid=\"meeting-suggestion-error\"]"}));

  // The window manager's close button: refused, and the suggestion goes.
  EXPECT_EQ(app::handle_close_requested(app, kSuggestionWindow), shell::CloseAnswer::Keep);
  EXPECT_TRUE(testing::wait_until([&] { return !visible(); }));
  EXPECT_TRUE(window().has_value());
  EXPECT_FALSE(prompted());
}

TEST_F(MeetingSuggestionWindowTest, TheSettingsOfferTheRemindersAndStoreEachSwitch) {
  tick({});
  auto opened = host->open_shown("settings", {420, 40});
  ASSERT_TRUE(opened) << opened.error().message;
  auto checked = [](const std::string& id) {
    return "return document.querySelector('[data-testid=\"" + id + "\"]')?.checked ?? null;";
  };
  constexpr const char* kStored =
      "const p = (await window.__QUORVIL_IPC__.invoke('get_settings')).meetingDetection;"
      "return [p.enabled, p.keepRunningOnClose, p.disabledApps];";
  EXPECT_TRUE(host->shows("settings", checked("settings-meeting-reminders"), true));
  EXPECT_TRUE(host->shows("settings", checked("settings-meeting-app-zoom"), true));
  ASSERT_TRUE(host->click("settings", "[data-testid=\"settings-keep-running-on-close\"]"));
  EXPECT_TRUE(host->shows("settings", kStored, Json::array({true, true, Json::array()})));
  ASSERT_TRUE(host->click("settings", "[data-testid=\"settings-meeting-app-zoom\"]"));
  EXPECT_TRUE(host->shows("settings", kStored, Json::array({true, true, Json::array({"zoom"})})));
  EXPECT_TRUE(host->shows("settings", checked("settings-meeting-app-zoom"), false));
  EXPECT_TRUE(host->eval("settings",
                         "document.querySelector('[data-testid=\"settings-meeting-reminders\"]')"
                         ".scrollIntoView({block: 'center'}); return 1;"));
  EXPECT_TRUE(testing::wait_until([&] {
    return static_cast<bool>(testing::pictured(*host, "settings", "settings-meeting-reminders",
                                               {"[data-testid=\"settings-meeting-reminders\"]"}));
  }));
  (void)host->eval("settings",
                   "await window.__QUORVIL_IPC__.invoke('set_meeting_detection_preferences', "
                   "{value: {enabled: true}}); return 1;");
  (void)host->shell().close_window("settings");
}

}  // namespace
}  // namespace quorvil::detection_commands
