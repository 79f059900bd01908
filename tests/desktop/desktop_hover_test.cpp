/*
 * Checks which part of a window counts as hovered and when hover events are sent. The first test
 * covers the plain geometry: the strip for a label and view size, and whether a pointer lies in
 * it. The fixture then installs hover tracking on the shell's main thread and collects the events
 * per target window. Two paths lead to an event: the ready command, which answers with the present
 * state even when it is unchanged, and pointer reports, which send a change of state.
 */
#include "desktop/desktop_hover.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <thread>

#include "shell/pointer_crossings.h"
#include "support/command_harness.h"
#include "support/wait.h"

namespace quorvil::desktop {
namespace {

using testing::CallOptions;

TEST(HoverStrip, IsTheWholeChatAndAStripOfTheWidget) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string label;
    shell::Size view;
    std::optional<HoverStrip> strip;
    std::string error;
  };
  // The widget loses 8 on either side, so a width of 60 gives 8 to 52. At 17 a strip one wide is
  // left, 8 to 9; at 16 it would be empty and is refused. A width of 0 gets the bounds error
  // instead, so bounds are judged before the strip. The smallest positive double is finite and
  // above zero, yet still refused as a width.
  const Case cases[] = {
      {"main", {60, 60}, HoverStrip{8, 52}, ""},
      {"main", {100, 80}, HoverStrip{8, 72}, ""},
      {"main", {17, 80}, HoverStrip{8, 9}, ""},
      {"main", {16, 80}, std::nullopt, "Only the widget and chat can request native hover."},
      {"chatbot", {432, 720}, HoverStrip{0, 432}, ""},
      {"settings", {400, 300}, std::nullopt, "Only the widget and chat can request native hover."},
      {"main", {0, 80}, std::nullopt, "Hover surface has invalid bounds."},
      {"chatbot", {432, nan}, std::nullopt, "Hover surface has invalid bounds."},
      {"chatbot", {std::numeric_limits<double>::denorm_min(), 720}, std::nullopt, "Hover surface has invalid bounds."},
  };
  for (const auto& c : cases) {
    auto strip = hover_strip(c.label, c.view);
    SCOPED_TRACE(c.label + " " + std::to_string(c.view.width));
    // Stops here on a mismatch, because the branches below read the expected strip or the error on
    // the strength of this one comparison.
    ASSERT_EQ(strip.has_value(), c.strip.has_value());
    if (strip) {
      EXPECT_EQ(strip->left, c.strip->left);
      EXPECT_EQ(strip->right, c.strip->right);
    } else {
      EXPECT_EQ(strip.error().message, c.error);
    }
  }
  // The strip's left and top edges count, its right and bottom ones do not.
  const HoverStrip strip{8, 72};
  const shell::Size widget{80, 80};
  for (const auto& [point, inside] : std::initializer_list<std::pair<shell::Point, bool>>{
           {{8, 0}, true}, {{71.5, 79.5}, true}, {{7.9, 40}, false}, {{72, 40}, false}, {{40, 80}, false},
           {{40, -0.5}, false}}) {
    EXPECT_EQ(pointer_in_strip(strip, shell::ViewPointer{point, widget, true}), inside) << point.x << "," << point.y;
  }
}

class DesktopHoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness.shell().set_event_observer([this](const shell::EmittedEvent& event) {
      if (event.event != kDesktopHoverEvent) return;
      std::lock_guard lock(mutex);
      sent.emplace_back(event.target, event.payload["entered"]);
    });
    loop = std::thread([this] { harness.shell().run([](const shell::RunEvent&) {}); });
    ASSERT_TRUE(harness.shell().create_window({.label = "main", .width = 80, .height = 80, .visible = true}));
    ASSERT_TRUE(harness.shell().create_window({.label = "chatbot", .width = 432, .height = 720, .visible = true}));
    ASSERT_TRUE(harness.shell().create_window({.label = "narrow", .width = 16, .height = 80}));
    // Installation must run on the main thread, so its status comes back through a promise.
    // Waiting on the future in this scope keeps the promise alive for the lambda that refers to
    // it.
    std::promise<core::Status> installed;
    ASSERT_TRUE(harness.shell().run_on_main_thread([&] { installed.set_value(install_desktop_hover(harness.app())); }));
    auto done = installed.get_future().get();
    ASSERT_TRUE(done) << done.error().message;
  }

  void TearDown() override {
    // The handler is set through a free function, not on the harness, so it is cleared here before
    // the app it was installed for goes away.
    shell::set_pointer_handler({});
    harness.shell().request_exit(std::nullopt);
    loop.join();
  }

  testing::CommandAnswer ready(const std::string& window) {
    auto answer = harness.call("desktop_hover_ready", core::Json::object(), CallOptions{.window_label = window});
    EXPECT_TRUE(answer) << answer.error().message;
    return answer ? *answer : testing::CommandAnswer{};
  }

  // What reached the windows since the last look.
  std::vector<std::pair<std::string, core::Json>> take() {
    // Leaves an empty list behind, so a later comparison sees just what was sent after this call.
    std::lock_guard lock(mutex);
    return std::exchange(sent, {});
  }

  // A report of the shell, on its main thread as the shell makes it.
  void report(const std::string& label, shell::Point point, bool over = true) {
    // Blocks until the notification has returned. That keeps reports in the order they are
    // written, lets the test read the events right after, and keeps the captured references valid.
    std::promise<void> done;
    auto view = harness.shell().view_pointer(label)->view;
    ASSERT_TRUE(harness.shell().run_on_main_thread([&] {
      shell::notify_pointer(label, shell::ViewPointer{point, view, over});
      done.set_value();
    }));
    done.get_future().wait();
  }

  using Sent = std::vector<std::pair<std::string, core::Json>>;
  testing::CommandHarness harness;
  std::mutex mutex;
  Sent sent;
  std::thread loop;
};

TEST_F(DesktopHoverTest, OnlyTheWidgetAndTheChatTrackTheirHover) {
  // The fixture creates a window for "narrow" but none for "settings"; both get the same text, so
  // merely having a window does not help.
  for (const char* window : {"settings", "narrow"}) {
    auto answer = ready(window);
    EXPECT_EQ(answer.error_text(), "Only the widget and chat can request native hover.") << window;
  }
  EXPECT_TRUE(take().empty());
}

TEST_F(DesktopHoverTest, ReadySendsWhereThePointerIsEvenWhenUnchanged) {
  harness.shell().set_pointer("main", shell::Point{40, 40});
  EXPECT_TRUE(ready("main").ok);
  EXPECT_TRUE(ready("main").ok);
  // In the widget's left margin the pointer is not over its strip.
  harness.shell().set_pointer("main", shell::Point{4, 40});
  EXPECT_TRUE(ready("main").ok);
  // Over the strip of an iconified or hidden widget it is not either.
  harness.shell().set_pointer("main", shell::Point{40, 40});
  harness.shell().set_minimized("main", true);
  EXPECT_TRUE(ready("main").ok);
  harness.shell().set_minimized("main", false);
  ASSERT_TRUE(harness.shell().hide_window("chatbot"));
  harness.shell().set_pointer("chatbot", shell::Point{200, 300});
  EXPECT_TRUE(ready("chatbot").ok);
  // One event per ready call, in call order: twice inside the strip, once in the margin at x = 4,
  // once minimized, and once for the hidden chat.
  EXPECT_EQ(take(), (Sent{{"main", true}, {"main", true}, {"main", false}, {"main", false}, {"chatbot", false}}));
}

TEST_F(DesktopHoverTest, EachCrossingOfTheStripIsSentOnce) {
  // Starts both windows from a known "out" state; the events that ready itself sends are then
  // thrown away by take.
  harness.shell().set_pointer("main", std::nullopt);
  ASSERT_TRUE(ready("main").ok);
  ASSERT_TRUE(ready("chatbot").ok);
  take();
  // The widget is 80 wide, so its strip runs from 8 to 72. Going through x = 2, 10, 30 and 76
  // crosses an edge twice, at 10 and at 76, and leaving the window afterwards adds nothing because
  // the pointer was already out.
  report("main", {2, 40});   // in the margin: still out
  report("main", {10, 40});  // into the strip
  report("main", {30, 40});
  report("main", {76, 40});  // out through the right margin
  report("main", {76, 40}, false);
  // The chat has no margin: the first report enters, the next leaves, and the repeated leave is
  // silent.
  report("chatbot", {100, 100});
  report("chatbot", {100, 100}, false);
  report("chatbot", {100, 100}, false);
  EXPECT_EQ(take(), (Sent{{"main", true}, {"main", false}, {"chatbot", true}, {"chatbot", false}}));
}

}  // namespace
}  // namespace quorvil::desktop
