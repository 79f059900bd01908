/*
 * Checks where the widget is placed at first layout, how it moves to a corner and back when the
 * chat is maximized, and how its stacking is recovered. The placement arithmetic is tested alone
 * on a fixed work area; the fixture gives the same area to a running shell, so the same results
 * are expected of the real windows. A relocation depends on state left by the one before:
 * maximizing saves the widget's position, and restoring uses and clears it.
 */
#include "desktop/window_layout.h"
#include "desktop/widget_gestures.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "desktop/desktop_hover.h"
#include "desktop/widget_relocation.h"
#include "desktop/widget_stacking.h"
#include "support/log_capture.h"
#include "support/ui_fixture.h"
#include "support/wait.h"

namespace quorvil::desktop {
namespace {

// Left, top, right and bottom edges. The fixture describes the same area by its size, 1512 by 944,
// whose bottom is 25 + 944 = 969.
constexpr shell::PixelArea kLayoutArea{0, 25, 1512, 969};

TEST(InitialLayout, PlacesTheWidgetFromTheWorkAreaAndTheSizes) {
  struct Case {
    std::optional<shell::PixelSize> widget;
    std::optional<std::int32_t> chat_width;
    shell::PixelPoint expected;
  };
  // The x leaves room for the chat centred on the widget, 8 pixels from the right edge: 1512 - 8 -
  // 432 / 2 - 80 / 2 = 1248. The y leaves 16 pixels below the widget: 969 - 80 - 16 = 873. Sizes
  // that are missing or zero give the same result as an 80x80 widget and a 432 wide chat.
  const Case cases[] = {
      {shell::PixelSize{80, 80}, 432, {1248, 873}},
      {std::nullopt, std::nullopt, {1248, 873}},
      {shell::PixelSize{100, 60}, 400, {1254, 893}},
      {shell::PixelSize{0, 0}, 0, {1248, 873}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(initial_widget_position({kLayoutArea, c.widget, c.chat_width}), c.expected);
  }
}

TEST(WidgetCorner, SitsEightPixelsFromTheEdgesAndNeverLeavesTheArea) {
  // 1512 - 80 - 8 = 1424 and 969 - 80 - 8 = 881; a missing size counts as 80x80.
  EXPECT_EQ(widget_corner_position(kLayoutArea, shell::PixelSize{80, 80}), (shell::PixelPoint{1424, 881}));
  EXPECT_EQ(widget_corner_position(kLayoutArea, std::nullopt), (shell::PixelPoint{1424, 881}));
  // This area is 50 pixels wide, less than the widget. 150 - 80 - 8 = 62 would lie left of the
  // area, so its left edge, 100, is used instead.
  EXPECT_EQ(widget_corner_position({100, 25, 150, 969}, shell::PixelSize{80, 80}), (shell::PixelPoint{100, 881}));
}

class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui.open_widget_and_chat();
    ui.set_work_area(0, 25, 1512, 944);
    ui.start_loop();
  }
  testing::UiFixture ui;
};

TEST_F(LayoutTest, TheFirstLayoutTitlesPlacesRecordsAndShowsTheWidget) {
  ui.on_main([&] { lay_out_initial_windows(ui.app()); });
  auto widget = ui.shell().window("main");
  EXPECT_EQ(widget->config.title, "Quorvil");
  EXPECT_EQ(ui.shell().window("chatbot")->config.title, "Quorvil Chat");
  EXPECT_EQ(widget->position.x, 1248);
  EXPECT_EQ(widget->position.y, 873);
  EXPECT_TRUE(widget->visible);
  EXPECT_EQ(ui.ui().record.widget_position, (shell::PixelPoint{1248, 873}));
  // The event can arrive after the layout has returned, so it is waited for before its contents
  // are read.
  ASSERT_TRUE(testing::wait_until([&] { return ui.event_count("state-changed") == 1; }));
  EXPECT_EQ(ui.events("state-changed")[0]["widget_position"], core::Json::parse(R"({"x":1248,"y":873})"));
  EXPECT_EQ(ui.events("state-changed")[0]["windows"]["main"]["visible"], true);
}

TEST_F(LayoutTest, WithoutAWidgetOnlyTheChatIsTitled) {
  ASSERT_TRUE(ui.shell().close_window("main"));
  ui.on_main([&] { lay_out_initial_windows(ui.app()); });
  EXPECT_EQ(ui.shell().window("chatbot")->config.title, "Quorvil Chat");
  // The record keeps the position it had before the layout, as there is no widget to place.
  EXPECT_EQ(ui.ui().record.widget_position, (shell::PixelPoint{100, 100}));
}

TEST_F(LayoutTest, NativeHooksNeedTheMainThread) {
  // A thread of its own is sure not to be the shell's main thread. It is joined before the
  // installs that should succeed, so the refusals come first.
  std::thread other([&] {
    EXPECT_EQ(install_desktop_hover(ui.app()).error().message, "Native hover setup requires the UI thread.");
    EXPECT_EQ(install_widget_mouse_monitor(ui.app()).error().message,
              "Widget gesture monitor requires the main thread.");
  });
  other.join();
  testing::LogCapture log;
  EXPECT_TRUE(ui.on_main([&] { return install_desktop_hover(ui.app()); }));
  EXPECT_TRUE(ui.on_main([&] { return install_widget_mouse_monitor(ui.app()); }));
  // Installing again also succeeds, but must not announce a second monitor. The check below allows
  // for no announcement too.
  EXPECT_TRUE(ui.on_main([&] { return install_widget_mouse_monitor(ui.app()); }));
  EXPECT_LE(log.count("monitor_installed"), 1u);
}

TEST_F(LayoutTest, MaximizeMovesTheWidgetToTheCornerAndRestoreBringsItBack) {
  ui.ui().record.widget_position = {1248, 873};
  auto& maximize = ui.states().state<desktop::ChatbotMaximizeState>();
  // Set by hand to the state of a chat that has just been zoomed; the relocation itself is called
  // directly, without a zoom.
  maximize.maximized = true;
  maximize.transition = true;
  relocate_widget_for_chat_maximize(ui.app(), ChatMaximize::Maximized);
  EXPECT_EQ(ui.ui().record.widget_position, (shell::PixelPoint{1424, 881}));
  EXPECT_EQ(ui.shell().window("main")->position.x, 1424);
  EXPECT_TRUE(maximize.maximized);
  // Zoomed, the chat stays where the zoom put it until the widget is back.
  EXPECT_TRUE(maximize.transition);
  // The position from before the move is kept, as the corner has already replaced it in the
  // record.
  EXPECT_EQ(maximize.saved_widget_position, (shell::PixelPoint{1248, 873}));

  relocate_widget_for_chat_maximize(ui.app(), ChatMaximize::Restored);
  EXPECT_EQ(ui.ui().record.widget_position, (shell::PixelPoint{1248, 873}));
  EXPECT_EQ(ui.shell().window("main")->position.y, 873);
  EXPECT_FALSE(maximize.transition);
  // The saved position is used up, so a later restore cannot bring the widget back to an outdated
  // place.
  EXPECT_FALSE(maximize.saved_widget_position);

  // A restore with nothing saved moves nothing and only clears the flag.
  maximize.transition = true;
  // The window is put somewhere other than the recorded 1248,873, so a restore that moved it would
  // be noticed.
  ASSERT_TRUE(ui.shell().set_window_position("main", {5, 5}));
  relocate_widget_for_chat_maximize(ui.app(), ChatMaximize::Restored);
  EXPECT_FALSE(maximize.transition);
  EXPECT_EQ(ui.shell().window("main")->position.x, 5);
}

TEST_F(LayoutTest, StackingRecoveryLowersAndRaisesAVisibleWidget) {
  testing::LogCapture log;
  // Runs one recovery to its end, so the stacking changes can be read right after it. The limit
  // keeps a recovery that hangs from blocking the test.
  auto run = [&] {
    auto done = core::Runtime::global().block_on(recover_widget_stacking(ui.app()), std::chrono::seconds(10));
    ASSERT_TRUE(done);
  };
  run();  // hidden: untouched
  EXPECT_TRUE(ui.shell().window("main")->always_on_top_changes.empty());
  ASSERT_TRUE(ui.shell().show_window("main"));
  // Shown but minimized, the widget is still left alone; being visible is not enough.
  ui.shell().set_minimized("main", true);
  run();
  EXPECT_TRUE(ui.shell().window("main")->always_on_top_changes.empty());
  ui.shell().set_minimized("main", false);
  run();
  // Off and then on again: the order matters, because the widget has to end up above the other
  // windows.
  EXPECT_EQ(ui.shell().window("main")->always_on_top_changes, (std::vector<bool>{false, true}));
  EXPECT_EQ(log.count("Widget stacking recovery failed"), 0u);
  // Both results are logged as errors, which shows that raising is still tried after lowering has
  // failed.
  ui.shell().set_always_on_top_fails("main", true);
  run();
  EXPECT_TRUE(log.contains(
      "Widget stacking recovery failed reason=quorvil-focused lower=Err(\"window main refused to change its stacking\") "
      "raise=Err(\"window main refused to change its stacking\")"));
  EXPECT_EQ(stacking_outcome_text(core::ok()), "Ok(())");
}

}  // namespace
}  // namespace quorvil::desktop
