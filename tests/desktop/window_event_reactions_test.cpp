/*
 * Checks how windows react to shell events: the widget following a dragged chat, the chat settling
 * after its last move, and utility windows changing their stacking with the focus. The following
 * rule and the settle step are first tested alone, with fixed points and a simulated clock. The
 * fixture then runs the whole path on the main thread: a press is observed, the chat is moved, and
 * the moved event updates the recorded widget position and its window. Following needs both a held
 * button and a press last seen on the chat, so the helpers set these up separately.
 */
#include "desktop/window_event_reactions.h"

#include <gtest/gtest.h>

#include <vector>

#include "desktop/chat_placement.h"
#include "desktop/widget_gestures.h"
#include "support/log_capture.h"
#include "support/ui_fixture.h"
#include "support/wait.h"

namespace quorvil::desktop {
namespace {

using namespace std::chrono_literals;

TEST(ChatFollow, TheWidgetFollowsAChatThreePixelsOrMoreAway) {
  // The widget is moved by the chat's offset from its expected place: a chat at 640,100 is 40,40
  // off, which gives 1040,840. An offset of 3 on one axis is enough, in either direction, while 2
  // on both is not.
  const shell::PixelPoint widget{1000, 800};
  const shell::PixelPoint expected{600, 60};
  struct Case {
    shell::PixelPoint chat;
    std::optional<shell::PixelPoint> followed;
  };
  const Case cases[] = {
      {{600, 60}, std::nullopt},
      {{602, 58}, std::nullopt},
      {{603, 60}, shell::PixelPoint{1003, 800}},
      {{600, 57}, shell::PixelPoint{1000, 797}},
      {{640, 100}, shell::PixelPoint{1040, 840}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(followed_widget_position(widget, c.chat, expected), c.followed) << c.chat.x << "," << c.chat.y;
  }
}

// Moves of the chat at 0, 50 and 100 ms: the settle wakes at 200 ms to find them, sleeps again,
// and places the chat once, at 400 ms.
TEST(ChatDragSettle, PlacesTheChatOncePeriodAfterTheLastMove) {
  ChatbotDragState drag;
  // Stands for the move at 0 ms, the one that started the drag; the other two are added by the
  // simulated sleep.
  drag.moving = true;
  std::chrono::milliseconds now{0};
  std::vector<std::chrono::milliseconds> moves{50ms, 100ms};
  std::vector<std::chrono::milliseconds> synchronised;
  // Advances the simulated clock instead of waiting, and counts up the generation for moves that
  // fall within the period slept, which is how the settle learns that the chat moved meanwhile.
  auto sleep = [&](std::chrono::milliseconds period) -> core::Task<void> {
    now += period;
    for (auto at : moves) {
      // The period is open at its start and closed at its end, so a move is counted in one sleep:
      // 50 and 100 fall in the first, from 0 to 200, and none in the second, from 200 to 400.
      if (at <= now && at > now - period) drag.generation.fetch_add(1);
    }
    co_return;
  };
  // The 30 seconds are real time, a limit for a settle that never finishes, not part of the
  // simulated clock.
  auto settled = core::Runtime::global().block_on(
      settle_chat_drag(drag, sleep, [&] { synchronised.push_back(now); }), 30s);
  ASSERT_TRUE(settled);
  EXPECT_EQ(synchronised, (std::vector<std::chrono::milliseconds>{400ms}));
  EXPECT_FALSE(drag.moving.load());
}

class ChatFollowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui.set_work_area(0, 25, 1440, 875);
    ui.open_widget_and_chat();
    ui.start_loop();
    // Installing the monitor is refused away from the main thread, so the loop has to be running
    // first.
    ASSERT_TRUE(ui.on_main([&] { return install_widget_mouse_monitor(ui.app()); }));
    place_widget({1000, 700});
  }
  void TearDown() override {
    // A followed move leaves a settle running in the background, which must end while the
    // fixture's state still exists.
    EXPECT_TRUE(ui.states().tasks().wait_idle(std::chrono::minutes(5)));
    ui.shell().set_pointer_device({});
    // The window last pressed is remembered outside the fixture; reporting a release keeps this
    // test's press from counting in the next one.
    ui.on_main([&] { observe_widget_button(ui.app(), "chatbot", shell::ButtonReport{false}); });
  }

  // Sets the record and the window together, because the chat's expected place is worked out from
  // the record while the tests also look at the window.
  void place_widget(shell::PixelPoint at) {
    {
      std::lock_guard lock(ui.ui().mutex);
      ui.ui().record.widget_position = at;
    }
    ASSERT_TRUE(shell::set_window_physical_position(ui.shell(), "main", at));
  }
  shell::PixelPoint widget() {
    std::lock_guard lock(ui.ui().mutex);
    return ui.ui().record.widget_position;
  }
  // The chat put `dx`, `dy` off its place beside the widget, and the shell's report of it.
  void move_chat(int dx, int dy) {
    const auto w = widget();
    // The offset is taken from the widget's place at the time of the call, so after a followed
    // move the next offset starts from the new place.
    const auto anchor = *chat_anchor_position(ui.app(), w.x, w.y);
    ASSERT_TRUE(shell::set_window_physical_position(ui.shell(), "chatbot", {anchor.x + dx, anchor.y + dy}));
    ui.on_main([&] { handle_window_event(ui.app(), "chatbot", shell::WindowEvent::Moved); });
  }
  // The pointer device says that the button is held now, and the report says which window took the
  // press. Either one alone does not make the widget follow.
  void press_chat() {
    ui.shell().set_pointer_device({{0, 0}, true});
    ui.on_main([&] { observe_widget_button(ui.app(), "chatbot", shell::ButtonReport{true}); });
  }

  testing::UiFixture ui;
};

TEST_F(ChatFollowTest, TheWidgetFollowsTheChatThePersonDrags) {
  press_chat();
  move_chat(2, -2);
  EXPECT_EQ(widget(), (shell::PixelPoint{1000, 700})) << "2 pixels moved the widget";
  EXPECT_FALSE(ui.states().state<ChatbotDragState>().moving.load());
  move_chat(-40, -30);
  // 1000 - 40 = 960 and 700 - 30 = 670. The earlier move of 2 pixels adds nothing, since it left
  // the recorded position unchanged.
  EXPECT_EQ(widget(), (shell::PixelPoint{960, 670}));
  EXPECT_EQ(ui.shell().window("main")->position.x, 960);
  EXPECT_EQ(ui.shell().window("main")->position.y, 670);
  EXPECT_TRUE(ui.states().state<ChatbotDragState>().moving.load());
  // Once the chat stands still the drag settles.
  EXPECT_TRUE(testing::wait_until([&] { return !ui.states().state<ChatbotDragState>().moving.load(); }));
}

TEST_F(ChatFollowTest, TheWidgetStaysInsideItsMonitor) {
  place_widget({1300, 700});
  press_chat();
  move_chat(200, 0);
  // Following in full would put the widget at 1500; it stops at the right edge of the work area
  // less its own width, 1360.
  EXPECT_EQ(widget(), (shell::PixelPoint{1440 - 80, 700})) << "the widget is not flush with the right edge";
}

TEST_F(ChatFollowTest, AChatMovedByTheProgramOrZoomedLeavesTheWidget) {
  // No button held: the program moved the chat.
  move_chat(40, 40);
  EXPECT_EQ(widget(), (shell::PixelPoint{1000, 700}));
  // Held after a press on the widget, not on the chat.
  ui.shell().set_pointer_device({{0, 0}, true});
  ui.on_main([&] { observe_widget_button(ui.app(), "main", shell::ButtonReport{true}); });
  move_chat(40, 40);
  EXPECT_EQ(widget(), (shell::PixelPoint{1000, 700}));
  press_chat();
  // The button is now held after a press on the chat, so what stops the widget is the zoom in
  // progress, and after that the minimized widget.
  ui.states().state<ChatbotMaximizeState>().transition = true;
  move_chat(40, 40);
  ui.states().state<ChatbotMaximizeState>().transition = false;
  ui.shell().set_minimized("main", true);
  move_chat(40, 40);
  // One check covers both moves, since following either would have shifted the record by 40,40.
  EXPECT_EQ(widget(), (shell::PixelPoint{1000, 700}));
}

// A focused utility window is kept above the others; once another window has the focus it is
// lowered behind them, and one no longer above is left alone.
TEST(UtilityStackingTest, AFocusedUtilityWindowStaysAboveUntilAnotherTakesTheFocus) {
  testing::UiFixture ui;
  testing::LogCapture log;
  ui.start_loop();
  shell::WindowConfig settings;
  settings.label = "settings";
  ASSERT_TRUE(ui.shell().create_window(settings));
  const auto event = [&](std::string_view label, shell::WindowEvent kind) {
    ui.on_main([&] { handle_window_event(ui.app(), label, kind); });
  };
  event("settings", shell::WindowEvent::FocusGained);
  EXPECT_TRUE(ui.shell().window("settings")->config.always_on_top);
  event("settings", shell::WindowEvent::FocusLost);
  EXPECT_FALSE(ui.shell().window("settings")->config.always_on_top);
  EXPECT_EQ(ui.shell().window("settings")->lowered, 1);
  // A second loss of focus finds the window no longer on top, so neither the stacking call nor the
  // lowering is repeated.
  event("settings", shell::WindowEvent::FocusLost);
  EXPECT_EQ(ui.shell().window("settings")->lowered, 1) << "a window already among the others was lowered again";
  EXPECT_EQ(ui.shell().window("settings")->always_on_top_changes, (std::vector<bool>{true, false}));

  EXPECT_FALSE(log.contains("Could not update utility window stacking"));
  // No window with this label was created, so the change fails; the failure is logged once, with
  // the label, and goes no further.
  event("profile", shell::WindowEvent::FocusGained);
  EXPECT_EQ(log.count("Could not update utility window stacking window=profile"), 1u);
}

}  // namespace
}  // namespace quorvil::desktop
