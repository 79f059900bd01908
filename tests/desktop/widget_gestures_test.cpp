#include "desktop/widget_gestures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <limits>
#include <thread>

#include "desktop/chat_window_state.h"
#include "desktop/incognito.h"
#include "desktop/ui_state.h"
#include "desktop/widget_position.h"
#include "support/command_harness.h"
#include "support/wait.h"

namespace quorvil::desktop {
namespace {

using testing::CallOptions;

TEST(WidgetDragOrigin, PutsThePressedPointUnderThePointer) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double huge = std::numeric_limits<double>::max();
  struct Case {
    shell::Point frame, pressed, pointer;
    std::optional<shell::Point> origin;
  };
  const Case cases[] = {
      // Pressed at 10,10 in a widget at 500,300; the pointer has gone on to 530,320.
      {{500, 300}, {510, 310}, {530, 320}, shell::Point{520, 310}},
      {{500, 300}, {510, 310}, {510, 310}, shell::Point{500, 300}},
      {{500, 300}, {510, 310}, {480, 290}, shell::Point{470, 280}},
      {{nan, 300}, {510, 310}, {530, 320}, std::nullopt},
      {{500, 300}, {510, inf}, {530, 320}, std::nullopt},
      {{500, 300}, {510, 310}, {530, -inf}, std::nullopt},
      // Finite on its own, out of range once added up.
      {{huge, 300}, {-huge, 310}, {huge, 320}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto origin = widget_drag_origin(c.frame, c.pressed, c.pointer);
    SCOPED_TRACE(std::to_string(c.frame.x) + " " + std::to_string(c.pointer.x));
    ASSERT_EQ(origin.has_value(), c.origin.has_value());
    if (origin) {
      EXPECT_EQ(origin->x, c.origin->x);
      EXPECT_EQ(origin->y, c.origin->y);
    } else {
      EXPECT_EQ(origin.error().message, "Widget drag coordinates are invalid.");
    }
  }
}

class WidgetGesturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness.states().manage(std::make_shared<UiStateWrapper>());
    harness.states().manage(std::make_shared<IncognitoState>());
    harness.states().manage(std::make_shared<ChatbotMaximizeState>());
    harness.states().manage(std::make_shared<ChatbotDragState>());
    loop = std::thread([this] { harness.shell().run([](const shell::RunEvent&) {}); });
    ASSERT_TRUE(harness.shell().create_window({.label = "main", .width = 80, .height = 80, .visible = true}));
    ASSERT_TRUE(harness.shell().create_window({.label = "chatbot", .width = 432, .height = 720, .visible = true}));
    ASSERT_TRUE(harness.shell().set_window_position("main", {500, 300}));
    ASSERT_TRUE(on_main([this] { return install_widget_mouse_monitor(harness.app()); }));
  }

  void TearDown() override {
    harness.await_tasks();
    testing::wait_until([] { return ui_refreshes_in_flight() == 0; });
    harness.shell().request_exit(std::nullopt);
    loop.join();
  }

  template <class F>
  auto on_main(F work) -> decltype(work()) {
    std::promise<decltype(work())> answer;
    (void)harness.shell().run_on_main_thread([&] { answer.set_value(work()); });
    return answer.get_future().get();
  }

  // A press or a release of the first button on the window's view, as the shell reports it.
  void button(const std::string& label, bool pressed, shell::Point in_view = {10, 10}) {
    harness.shell().set_pointer_device({{0, 0}, pressed});
    on_main([&] {
      observe_widget_button(harness.app(), label, shell::ButtonReport{pressed, in_view, 4242});
      return true;
    });
  }

  testing::CommandAnswer call(const std::string& command, const std::string& window = "main") {
    auto answer = harness.call(command, core::Json::object(), CallOptions{.window_label = window});
    EXPECT_TRUE(answer) << answer.error().message;
    return answer ? *answer : testing::CommandAnswer{};
  }

  testing::CommandHarness harness;
  std::thread loop;
};

TEST_F(WidgetGesturesTest, OnlyTheWidgetDragsAndReadsItsButton) {
  EXPECT_EQ(call("start_widget_drag", "chatbot").error_text(), "Only the widget can start a widget drag.");
  EXPECT_EQ(call("widget_pointer_pressed", "chatbot").error_text(), "Only the widget can check its pointer state.");
}

TEST_F(WidgetGesturesTest, APressOnTheChatOrOneReleasedLeavesNothingToDrag) {
  const char* kNoPress = "No active widget mouse-down is available; press and drag the widget again.";
  button("chatbot", true);
  EXPECT_EQ(widget_mouse_down_window(), std::optional<std::string>("chatbot"));
  EXPECT_EQ(call("start_widget_drag").error_text(), kNoPress);
  // Pressed on the widget and released before the drag could start.
  button("main", true);
  button("main", false);
  EXPECT_EQ(widget_mouse_down_window(), std::nullopt);
  EXPECT_EQ(call("start_widget_drag").error_text(), kNoPress);
  // A failed start takes the press: a second try has none either.
  button("main", true);
  harness.shell().set_pointer_device({{0, 0}, false});
  EXPECT_EQ(call("start_widget_drag").error_text(), kNoPress);
  harness.shell().set_pointer_device({{0, 0}, true});
  EXPECT_EQ(call("start_widget_drag").error_text(), kNoPress);
  EXPECT_TRUE(harness.shell().window("main")->moves.empty());
}

// The button released after the page asked for the drag and before the main thread could start
// it: the gesture the command was asked for is over.
TEST_F(WidgetGesturesTest, AReleaseBeforeTheStartEndsNothingStarted) {
  button("main", true);
  std::promise<void> unblock;
  auto held = unblock.get_future().share();
  std::atomic<bool> holding{false};
  // The main thread busy until the release comes, which it then reports first.
  ASSERT_TRUE(harness.shell().run_on_main_thread([this, held, &holding] {
    holding = true;
    held.wait();
    observe_widget_button(harness.app(), "main", shell::ButtonReport{false, {10, 10}, 4243});
  }));
  ASSERT_TRUE(testing::wait_until([&] { return holding.load(); }));
  auto drag = harness.invoke("start_widget_drag", core::Json::object());
  // The command has read the gesture and handed its start to the main thread.
  ASSERT_TRUE(testing::wait_until([&] { return harness.shell().waiting_tasks() == 1; }));
  unblock.set_value();
  auto answer = drag.wait();
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->error_text(), "Widget gesture changed before dragging could start.");
  EXPECT_TRUE(harness.shell().window("main")->moves.empty());
  EXPECT_EQ(native_widget_drag_id().load(), 0u);
}

TEST_F(WidgetGesturesTest, TheDragStartsFromThePressAndAnswersOnRelease) {
  button("main", true, {10, 10});
  harness.shell().set_pointer_device({{530, 320}, true});
  EXPECT_EQ(call("widget_pointer_pressed").value, true);
  auto drag = harness.invoke("start_widget_drag", core::Json::object());
  ASSERT_TRUE(testing::wait_until([&] { return !harness.shell().window("main")->moves.empty(); }));
  const auto widget = *harness.shell().window("main");
  EXPECT_EQ(widget.position.x, 520);
  EXPECT_EQ(widget.position.y, 310);
  ASSERT_EQ(widget.moves.size(), 1u);
  EXPECT_EQ(widget.moves[0].time, 4242u) << "the move is not dated by the press that began it";
  EXPECT_NE(native_widget_drag_id().load(), 0u);
  EXPECT_FALSE(drag.answered()) << "the drag answered while the button was held";

  // The window manager moves the widget; the release, which its grab keeps from the views, ends
  // the command.
  ASSERT_TRUE(harness.shell().set_window_position("main", {700, 400}));
  harness.shell().set_pointer_device({{710, 410}, true});
  harness.shell().release_button_anywhere();
  auto answer = drag.wait();
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_TRUE(answer->ok) << answer->error_text();
  EXPECT_EQ(answer->value, core::Json());
  EXPECT_EQ(native_widget_drag_id().load(), 0u);
  EXPECT_EQ(call("widget_pointer_pressed").value, false);
  auto& ui = harness.states().state<UiStateWrapper>();
  std::lock_guard lock(ui.mutex);
  EXPECT_EQ(ui.record.widget_position, (shell::PixelPoint{700, 400})) << "the widget's new place was not kept";
}

// A new gesture and the exit step end a drag whose release nobody reported.
TEST_F(WidgetGesturesTest, ANewGestureOrTheExitEndsTheDrag) {
  const std::pair<const char*, std::function<void()>> ends[] = {
      {"a press on the chat", [this] { button("chatbot", true); }},
      {"the exit step", [this] {
         ASSERT_TRUE(on_main([this] {
           end_widget_gestures(harness.app());
           return install_widget_mouse_monitor(harness.app());
         }));
       }},
  };
  for (const auto& [name, end] : ends) {
    SCOPED_TRACE(name);
    button("main", true);
    auto drag = harness.invoke("start_widget_drag", core::Json::object());
    ASSERT_TRUE(testing::wait_until([] { return native_widget_drag_id().load() != 0; }));
    end();
    auto answer = drag.wait();
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_TRUE(answer->ok) << answer->error_text();
    EXPECT_EQ(native_widget_drag_id().load(), 0u);
  }
}

// The widget closed while the person drags it: the release still answers the command, and no
// place is kept for a widget that is gone.
TEST_F(WidgetGesturesTest, AWidgetClosedDuringItsDragEndsWithTheRelease) {
  auto& ui = harness.states().state<UiStateWrapper>();
  const shell::PixelPoint kept = [&] {
    std::lock_guard lock(ui.mutex);
    return ui.record.widget_position;
  }();
  button("main", true);
  harness.shell().set_pointer_device({{530, 320}, true});
  auto drag = harness.invoke("start_widget_drag", core::Json::object());
  ASSERT_TRUE(testing::wait_until([] { return native_widget_drag_id().load() != 0; }));
  ASSERT_TRUE(harness.shell().close_window("main"));
  harness.shell().release_button_anywhere();
  auto answer = drag.wait();
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_TRUE(answer->ok) << answer->error_text();
  EXPECT_EQ(native_widget_drag_id().load(), 0u);
  std::lock_guard lock(ui.mutex);
  EXPECT_EQ(ui.record.widget_position, kept);
}

}  // namespace
}  // namespace quorvil::desktop
