#include "app/shell_assembly.h"

#include <gtest/gtest.h>

namespace quorvil::app {
namespace {

std::vector<shell::WindowConfig> declared() {
  return {
      {.label = "main", .decorations = false},
      {.label = "chatbot", .decorations = false},
      {.label = "settings", .create = true, .decorations = false},
      {.label = "profile", .create = true},
      {.label = "devtools", .create = true},
      {.label = "session-calendar", .create = true, .decorations = false},
  };
}

TEST(ShellAssemblyTest, UtilityWindowsWaitAndFramelessWindowsTakeTheFirstClick) {
  auto windows = declared();
  adjust_window_definitions(windows, WebViewProfile::AsDeclared);
  for (const auto& w : windows) {
    bool utility = w.label != "main" && w.label != "chatbot";
    EXPECT_EQ(w.create, !utility) << w.label;
    EXPECT_EQ(w.decorations, utility) << w.label;
    EXPECT_EQ(w.transparent, !utility) << w.label;
    EXPECT_EQ(w.accept_first_mouse, !utility) << w.label;
    EXPECT_FALSE(w.incognito) << w.label;
  }
  adjust_window_definitions(windows, WebViewProfile::AllIncognito);
  for (const auto& w : windows) EXPECT_TRUE(w.incognito) << w.label;
}

TEST(ShellAssemblyTest, InvokeKeysAreTwentyZ85Characters) {
  auto first = make_invoke_key();
  auto second = make_invoke_key();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->size(), 20u);
  EXPECT_NE(*first, *second);
}

}  // namespace
}  // namespace quorvil::app
