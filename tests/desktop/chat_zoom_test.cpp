/*
 * Exercises the frame check behind the chat's zoom, then the two commands that read and toggle it.
 * The fixture runs a headless shell on its own thread and sends commands through the harness under
 * a window label, the chat's unless a test names another. Zoom events travel from the shell's
 * observer into a list guarded by a mutex, and tests compare a copy of it. A zoom needs the chat
 * pinned and visible first, and waits on the refresh counter let window changes settle before
 * frames are read or the loop is stopped.
 */
#include "desktop/chat_zoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>

#include "desktop/chat_window_state.h"
#include "desktop/incognito.h"
#include "desktop/ui_state.h"
#include "support/command_harness.h"
#include "support/wait.h"

namespace quorvil::desktop {
namespace {

using testing::CallOptions;

TEST(ChatZoomGeometry, RefusesFramesThatAreNotFiniteOrAbsurd) {
  const shell::Rect work{{0, 25}, {1440, 875}};
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    shell::Rect frame;
    shell::Rect area;
    bool usable;
  };
  // Ten million is the first refused magnitude: x = -9,999,999 passes while -10,000,000 fails, and
  // y and width are refused at the same figure. Sizes must also be above zero, so a width of 0 and
  // a height of -1 fail. In the last two rows the frame is good and the work area alone causes the
  // refusal.
  const Case cases[] = {
      {{{100, 100}, {432, 720}}, work, true},
      {{{-9'999'999, 100}, {432, 720}}, work, true},
      {{{-10'000'000, 100}, {432, 720}}, work, false},
      {{{100, 10'000'000}, {432, 720}}, work, false},
      {{{100, 100}, {10'000'000, 720}}, work, false},
      {{{nan, 100}, {432, 720}}, work, false},
      {{{100, 100}, {inf, 720}}, work, false},
      {{{100, 100}, {0, 720}}, work, false},
      {{{100, 100}, {432, -1}}, work, false},
      {{{100, 100}, {432, 720}}, {{0, 25}, {1440, 0}}, false},
      {{{100, 100}, {432, 720}}, {{0, nan}, {1440, 875}}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zoom_geometry_usable(c.frame, c.area), c.usable)
        << c.frame.position.x << "," << c.frame.position.y << " " << c.frame.size.width << "x" << c.frame.size.height;
  }
}

class ChatZoomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness.states().manage(incognito);
    harness.states().manage(ui);
    harness.states().manage(maximize);
    harness.states().manage(std::make_shared<ChatbotDragState>());
    // Other shell events are dropped so that the list compares exactly with the expected zooms.
    // The lock is needed because events can arrive from a thread other than the test's.
    harness.shell().set_event_observer([this](const shell::EmittedEvent& event) {
      if (event.event != kChatMaximizedEvent) return;
      std::lock_guard lock(mutex);
      zoom_events.push_back(event.payload);
    });
    // The loop occupies its thread until an exit is requested, so the test thread stays free to
    // issue commands.
    loop = std::thread([this] { harness.shell().run([](const shell::RunEvent&) {}); });
    ASSERT_TRUE(harness.shell().create_window({.label = "main", .width = 80, .height = 80}));
    ASSERT_TRUE(harness.shell().create_window({.label = "chatbot", .width = 432, .height = 720}));
    // The work area starts 25 below the monitor's top and ends at 25 + 875 = 900. A zoom that used
    // the whole monitor would therefore show up as y = 0 and height 900.
    shell::MonitorInfo monitor;
    monitor.geometry = {{0, 0}, {1440, 900}};
    monitor.work_area = {{0, 25}, {1440, 875}};
    harness.shell().set_monitors({monitor});
  }

  void TearDown() override {
    // Refreshes still in flight get to finish while the loop runs and the fixture's members exist.
    // Exit has to be requested before the join, or the join would wait forever.
    testing::wait_until([] { return ui_refreshes_in_flight() == 0; });
    harness.shell().request_exit(std::nullopt);
    loop.join();
  }

  // A missing answer fails the test here and yields an empty one, so the caller can go on. A
  // command's own refusal still counts as an answer, and its ok flag is left to the caller.
  testing::CommandAnswer call(const std::string& name, core::Json args = core::Json::object(),
                              const std::string& window = "chatbot") {
    auto answer = harness.call(name, std::move(args), CallOptions{.window_label = window});
    EXPECT_TRUE(answer) << answer.error().message;
    return answer ? *answer : testing::CommandAnswer{};
  }

  // Waits for the window to show and then for the refreshes to end, so a frame read straight after
  // this is the settled one.
  void pin_chat() {
    ASSERT_TRUE(call("show_chatbot", {{"mode", "pinned"}}).ok);
    ASSERT_TRUE(testing::wait_until([&] { return harness.shell().window("chatbot")->visible; }));
    testing::wait_until([] { return ui_refreshes_in_flight() == 0; });
  }

  shell::Rect chat_frame() { return harness.shell().window_state("chatbot")->outer; }

  std::vector<core::Json> events() {
    std::lock_guard lock(mutex);
    return zoom_events;
  }

  testing::CommandHarness harness;
  std::shared_ptr<IncognitoState> incognito = std::make_shared<IncognitoState>();
  std::shared_ptr<UiStateWrapper> ui = std::make_shared<UiStateWrapper>();
  std::shared_ptr<ChatbotMaximizeState> maximize = std::make_shared<ChatbotMaximizeState>();
  std::mutex mutex;
  std::vector<core::Json> zoom_events;
  std::thread loop;
};

TEST_F(ChatZoomTest, OnlyTheChatReadsAndChangesItsZoom) {
  auto read = call("get_chatbot_maximized", core::Json::object(), "main");
  EXPECT_FALSE(read.ok);
  EXPECT_EQ(read.error_text(), "Only the chat can read its zoom.");
  auto toggle = call("toggle_chatbot_maximize", core::Json::object(), "main");
  EXPECT_FALSE(toggle.ok);
  EXPECT_EQ(toggle.error_text(), "Only the chat can change its zoom.");
  auto own = call("get_chatbot_maximized");
  ASSERT_TRUE(own.ok);
  EXPECT_EQ(own.value, false);
}

TEST_F(ChatZoomTest, AHiddenOrIncognitoChatCannotZoom) {
  auto hidden = call("toggle_chatbot_maximize");
  EXPECT_FALSE(hidden.ok);
  EXPECT_EQ(hidden.error_text(), "Chat zoom is no longer available.");

  // With the chat pinned, being hidden no longer explains a refusal, so the next one comes from
  // incognito alone.
  pin_chat();
  incognito->active = true;
  auto masked = call("toggle_chatbot_maximize");
  EXPECT_FALSE(masked.ok);
  EXPECT_EQ(masked.error_text(), "Chat zoom is no longer available.");
  // A refusal changes nothing.
  EXPECT_FALSE(maximize->maximized);
  EXPECT_FALSE(maximize->transition);
  EXPECT_TRUE(events().empty());
}

TEST_F(ChatZoomTest, ZoomFillsTheWorkAreaAndTheNextPutsTheOldFrameAndTheWidgetBack) {
  ASSERT_TRUE(harness.shell().set_window_position("main", {1248, 800}));
  {
    // The recorded position agrees with the window's real one, so the widget has a single place to
    // return to, the one checked at the end.
    std::lock_guard lock(ui->mutex);
    ui->record.widget_position = {1248, 800};
  }
  pin_chat();
  // Taken after pinning, since this is the frame the second toggle must bring back.
  const shell::Rect before = chat_frame();

  auto zoom = call("toggle_chatbot_maximize");
  ASSERT_TRUE(zoom.ok) << zoom.error_text();
  // Success answers null, not the new state; that is learned from the read command or from the
  // event.
  EXPECT_EQ(zoom.value, nullptr);
  const shell::Rect zoomed = chat_frame();
  EXPECT_EQ(zoomed.position.x, 0);
  EXPECT_EQ(zoomed.position.y, 25);
  EXPECT_EQ(zoomed.size.width, 1440);
  EXPECT_EQ(zoomed.size.height, 875);
  EXPECT_EQ(call("get_chatbot_maximized").value, true);
  EXPECT_EQ(events(), std::vector<core::Json>{core::Json(true)});
  // The widget stands aside in the corner of the work area while the chat is zoomed.
  EXPECT_EQ(harness.shell().window("main")->position.x, 1440 - 8 - 80);
  // The work area's bottom, 25 + 875 = 900, less a gap of 8 and the widget's height of 80, gives
  // 812; across, 1440 - 8 - 80 gives 1352.
  EXPECT_EQ(harness.shell().window("main")->position.y, 900 - 8 - 80);

  auto restore = call("toggle_chatbot_maximize");
  ASSERT_TRUE(restore.ok) << restore.error_text();
  testing::wait_until([] { return ui_refreshes_in_flight() == 0; });
  const shell::Rect after = chat_frame();
  EXPECT_EQ(after.position.x, before.position.x);
  EXPECT_EQ(after.position.y, before.position.y);
  EXPECT_EQ(after.size.width, before.size.width);
  EXPECT_EQ(after.size.height, before.size.height);
  EXPECT_EQ(call("get_chatbot_maximized").value, false);
  EXPECT_FALSE(maximize->transition);
  EXPECT_EQ(events(), (std::vector<core::Json>{core::Json(true), core::Json(false)}));
  EXPECT_EQ(harness.shell().window("main")->position.x, 1248);
  EXPECT_EQ(harness.shell().window("main")->position.y, 800);
}

}  // namespace
}  // namespace quorvil::desktop
