#include "desktop/window_levels.h"

#include <gtest/gtest.h>

#include "shell/headless/headless_shell.h"

namespace quorvil::desktop {
namespace {

class WindowLevelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* label : {"main", "chatbot", "whole-monitor-marker"}) {
      ASSERT_TRUE(shell.create_window({.label = label}));
      ASSERT_TRUE(shell.set_window_level(label, 28));
    }
    ASSERT_TRUE(shell.set_window_position("chatbot", {-1896, 24}));
  }

  shell::HeadlessShell shell;
  host::AppHandle app{&shell, nullptr};
};

TEST_F(WindowLevelsTest, PutsBackEachLevelAndTheChatsPlaceAndClosesTheMarker) {
  restore_window_levels(app, {{"main", 0}, {"gone", 5}, {"chatbot", 3}, {"whole-monitor-marker", 1}},
                        shell::PixelPoint{-300, 40});
  EXPECT_EQ(shell.window_level("main"), 0);
  EXPECT_EQ(shell.window_level("chatbot"), 3);
  EXPECT_EQ(shell.window("chatbot")->position.x, -300);
  EXPECT_EQ(shell.window("chatbot")->position.y, 40);
  EXPECT_FALSE(shell.window_exists("whole-monitor-marker"));
  EXPECT_FALSE(shell.window_exists("gone"));
}

TEST_F(WindowLevelsTest, WithoutAChatPositionTheChatStaysWhereItIs) {
  ASSERT_TRUE(shell.close_window("whole-monitor-marker"));
  restore_window_levels(app, {{"chatbot", 0}}, std::nullopt);
  EXPECT_EQ(shell.window_level("chatbot"), 0);
  EXPECT_EQ(shell.window_level("main"), 28);
  EXPECT_EQ(shell.window("chatbot")->position.x, -1896);
  EXPECT_EQ(shell.window("chatbot")->position.y, 24);
}

}  // namespace
}  // namespace quorvil::desktop
