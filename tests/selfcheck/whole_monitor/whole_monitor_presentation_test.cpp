/*
 * Pins down where two windows go on a display, which address the marker page may load, and how the
 * presentation applies and undoes that layout. The pure functions are tested alone; the fixture
 * then runs a headless shell's loop on a second thread while the test thread presents. The
 * returned presentation holds the old levels and the chat's old place, and dropping it leaves the
 * undoing to the loop, so the test polls before reading the restored state.
 */
#include "selfcheck/whole_monitor/whole_monitor_presentation.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "shell/headless/headless_shell.h"
#include "support/wait.h"

namespace quorvil::selfcheck {
namespace {

// The marker measures 640 by 480 and keeps 24 from the right and bottom edges: 1150 - 640 - 24 =
// 486 and 540 - 480 - 24 = 36. The chat sits 24 in from the top left corner.
TEST(WholeMonitorLayout, NeedsA1150By540DisplayAndPlacesTheMarkerAndTheChatFromItsCorners) {
  // Every ordered comparison with NaN is false, so a check of the form "width < 1150" would let
  // such a size through. Two rows demand its refusal.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    shell::Rect bounds;
    std::optional<WholeMonitorLayout> layout;
  } cases[] = {
      {{{0, 0}, {1150, 540}}, WholeMonitorLayout{{486, 36}, {24, 24}}},
      {{{0, 0}, {1149.5, 540}}, std::nullopt},
      {{{0, 0}, {1150, 539.9}}, std::nullopt},
      {{{0, 0}, {nan, 1080}}, std::nullopt},
      {{{0, 0}, {1920, nan}}, std::nullopt},
      {{{-1920, 0}, {1920, 1080}}, WholeMonitorLayout{{-664, 576}, {-1896, 24}}},
  };
  for (const auto& c : cases) {
    auto layout = whole_monitor_layout(c.bounds);
    const auto where = ::testing::Message() << c.bounds.position.x << "," << c.bounds.position.y << " "
                                            << c.bounds.size.width << "x" << c.bounds.size.height;
    if (c.layout) {
      ASSERT_TRUE(layout) << where;
      EXPECT_EQ(layout->marker.x, c.layout->marker.x) << where;
      EXPECT_EQ(layout->marker.y, c.layout->marker.y) << where;
      EXPECT_EQ(layout->chat.x, c.layout->chat.x) << where;
      EXPECT_EQ(layout->chat.y, c.layout->chat.y) << where;
    } else {
      ASSERT_FALSE(layout) << where;
      EXPECT_EQ(layout.error().message, "whole_monitor_layout_too_small") << where;
    }
  }
}

TEST(WholeMonitorLayout, TheMarkerGoesToItsPageAlone) {
  EXPECT_TRUE(marker_navigation_allowed("quorvil-whole-monitor://localhost/fixture"));
  // The match is exact: a trailing slash, another letter case or a query is enough to be refused.
  for (const char* other : {"quorvil-whole-monitor://localhost/fixture/", "quorvil-whole-monitor://localhost/other",
                            "QUORVIL-whole-monitor://localhost/fixture", "quorvil-whole-monitor://localhost/fixture?x",
                            "index.html", ""}) {
    EXPECT_FALSE(marker_navigation_allowed(other)) << other;
  }
}

class WholeMonitorPresentationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test body therefore never runs on the shell's main thread.
    loop = std::thread([this] { shell.run([](const shell::RunEvent&) {}); });
    ASSERT_TRUE(shell.create_window({.label = "main"}));
  }
  void TearDown() override {
    // The exit request must precede the join, which would otherwise wait for a loop that nobody
    // ends.
    shell.request_exit(std::nullopt);
    loop.join();
  }

  shell::HeadlessShell shell;
  host::AppHandle app{&shell, nullptr};
  std::thread loop;
  // Left of the origin, so the expected places carry the display's offset: -1920 + 1920 - 640 - 24
  // = -664.
  const shell::Rect left_display{{-1920, 0}, {1920, 1080}};
};

TEST_F(WholeMonitorPresentationTest, StacksTheWindowsAndPutsThemBackWhenDropped) {
  ASSERT_TRUE(shell.create_window({.label = "chatbot"}));
  ASSERT_TRUE(shell.set_window_position("chatbot", {300, 200}));
  // A level and a place other than the defaults tell a true restore from a mere reset to zero.
  ASSERT_TRUE(shell.set_window_level("main", 3));
  {
    auto presentation = present_whole_monitor_layout(app, left_display);
    ASSERT_TRUE(presentation) << presentation.error().message;
    auto marker = shell.window("whole-monitor-marker");
    ASSERT_TRUE(marker);
    EXPECT_TRUE(marker->visible);
    EXPECT_EQ(marker->config.title, "Quorvil synthetic exclusion marker");
    EXPECT_EQ(marker->config.url, "quorvil-whole-monitor://localhost/fixture");
    EXPECT_EQ(marker->config.width, 640);
    EXPECT_EQ(marker->config.height, 480);
    EXPECT_FALSE(marker->config.navigation_filter("quorvil-whole-monitor://localhost/fixture/"));
    EXPECT_EQ(marker->position.x, -664);
    EXPECT_EQ(marker->position.y, 576);
    EXPECT_EQ(shell.window("chatbot")->position.x, -1896);
    EXPECT_EQ(shell.window("chatbot")->position.y, 24);
    EXPECT_EQ(shell.window_level("main"), 28);
    EXPECT_EQ(shell.window_level("chatbot"), 28);
    // One level below the widget and the chat, so the marker cannot cover them.
    EXPECT_EQ(shell.window_level("whole-monitor-marker"), 27);
    std::vector<std::pair<std::string, std::int32_t>> changed;
    for (const auto& saved : presentation->changed_levels) changed.emplace_back(saved.label, saved.level);
    EXPECT_EQ(changed, (std::vector<std::pair<std::string, std::int32_t>>{
                           {"main", 3}, {"chatbot", 0}, {"whole-monitor-marker", 0}}));
    ASSERT_TRUE(presentation->chat_position);
    EXPECT_EQ(presentation->chat_position->x, 300);
    EXPECT_EQ(presentation->chat_position->y, 200);
  }
  // Dropped off the main thread: the loop puts everything back.
  EXPECT_TRUE(testing::wait_until([&] { return !shell.window_exists("whole-monitor-marker"); }));
  // Read without another wait, so the levels and the chat's place must be back by the time the
  // marker is gone.
  EXPECT_EQ(shell.window_level("main"), 3);
  EXPECT_EQ(shell.window_level("chatbot"), 0);
  EXPECT_EQ(shell.window("chatbot")->position.x, 300);
  EXPECT_EQ(shell.window("chatbot")->position.y, 200);
}

TEST_F(WholeMonitorPresentationTest, WithoutAChatWindowTheWidgetAndTheMarkerAreStackedAndNoChatPlaceIsKept) {
  auto presentation = present_whole_monitor_layout(app, left_display);
  ASSERT_TRUE(presentation) << presentation.error().message;
  ASSERT_EQ(presentation->changed_levels.size(), 2u);
  EXPECT_EQ(presentation->changed_levels[0].label, "main");
  EXPECT_EQ(presentation->changed_levels[1].label, "whole-monitor-marker");
  EXPECT_FALSE(presentation->chat_position);
}

TEST_F(WholeMonitorPresentationTest, ATooSmallDisplayOrAMarkerThatCannotOpenChangesNothing) {
  // Half a unit too narrow, with height to spare.
  auto small = present_whole_monitor_layout(app, {{0, 0}, {1149.5, 1080}});
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error().message, "whole_monitor_layout_too_small");
  EXPECT_FALSE(shell.window_exists("whole-monitor-marker"));

  // Takes the marker's label beforehand, so building the marker fails; the widget's level must
  // still be untouched then.
  ASSERT_TRUE(shell.create_window({.label = "whole-monitor-marker"}));
  auto taken = present_whole_monitor_layout(app, left_display);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().message, "whole_monitor_marker_build");
  EXPECT_EQ(shell.window_level("main"), 0);
}

}  // namespace
}  // namespace quorvil::selfcheck
