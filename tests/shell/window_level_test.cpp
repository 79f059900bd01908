// Window levels under a private X server with openbox: what the program writes on its windows
// is what the screen listing reads, the levelled windows stay above another program's window
// that comes up later, the higher level on top, and level 0 gives that up.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/screen/linux/x11_screen_source.h"
#include "support/gtk_host.h"
#include "support/screen_desktop.h"
#include "support/wait.h"

namespace quorvil::shell {
namespace {

using namespace std::chrono_literals;

WindowConfig small_window(std::string label) {
  WindowConfig config;
  config.label = std::move(label);
  config.title = config.label;
  config.width = 200;
  config.height = 150;
  config.visible = true;
  return config;
}

TEST(WindowLevelDesktopTest, LevelledWindowsStayAboveAnotherProgramHighestOnTopAndLevelZeroGivesThatUp) {
  testing::GtkHost* host = testing::GtkHost::get();
  if (!host) GTEST_SKIP();
  Shell& shell = host->shell();
  const auto& display = host->x().display();
  auto screen = platform::make_x11_screen_source(display);
  for (const char* label : {"level-high", "level-low"}) {
    ASSERT_TRUE(shell.create_window(small_window(label)));
    ASSERT_TRUE(shell.set_window_position(label, {300, 200}));
  }
  auto xid = [&](const char* label) -> std::uint32_t {
    std::uint32_t id = 0;
    EXPECT_TRUE(testing::wait_until([&] {
      auto got = shell.native_window_id(label);
      if (got) id = static_cast<std::uint32_t>(*got);
      return got.has_value();
    }));
    return id;
  };
  const std::uint32_t high = xid("level-high"), low = xid("level-low");
  // The listing's view: each window's level and the ids from front to back.
  auto listed = [&] { return screen->content(std::chrono::steady_clock::now() + 3s); };
  auto level_of = [](const platform::ScreenContent& content, std::uint32_t id) {
    auto it = std::ranges::find(content.windows, id, &platform::ScreenWindow::id);
    return it == content.windows.end() ? -1 : it->level;
  };
  auto before = [](const platform::ScreenContent& content, std::uint32_t upper, std::uint32_t lower) {
    auto a = std::ranges::find(content.front_to_back, upper), b = std::ranges::find(content.front_to_back, lower);
    return a != content.front_to_back.end() && b != content.front_to_back.end() && a < b;
  };

  // The higher level is set first: the raise in ascending order still puts it on top.
  ASSERT_TRUE(shell.set_window_level("level-high", 28));
  ASSERT_TRUE(shell.set_window_level("level-low", 27));
  EXPECT_EQ(shell.window_level("level-high"), 28);
  EXPECT_EQ(shell.window_level("level-low"), 27);
  EXPECT_FALSE(shell.set_window_level("level-low", -1));
  EXPECT_EQ(shell.window_level("level-low"), 27);

  auto other = testing::FixtureWindow::open(display, "OtherApp", "Another program", 250, 150, 500, 400);
  ASSERT_TRUE(other) << other.error().message;
  const std::uint32_t foreign = (*other)->window();
  EXPECT_TRUE(testing::wait_until([&] {
    auto content = listed();
    return content && level_of(*content, high) == 28 && level_of(*content, low) == 27 &&
           level_of(*content, foreign) == 0 && before(*content, high, low) && before(*content, low, foreign);
  }, 30s)) << "the levelled windows are not above the other program's window, the higher on top";

  // Level 0: the property goes and the window rejoins the normal layer, below the levelled one.
  ASSERT_TRUE(shell.set_window_level("level-high", 0));
  EXPECT_EQ(shell.window_level("level-high"), 0);
  EXPECT_TRUE(testing::wait_until([&] {
    auto content = listed();
    return content && level_of(*content, high) == 0 && before(*content, low, high) && before(*content, low, foreign);
  }, 30s)) << "a window back at level 0 still stays above";

  for (const char* label : {"level-high", "level-low"}) ASSERT_TRUE(shell.close_window(label));
}

}  // namespace
}  // namespace quorvil::shell
