/*
 * Exercises the settings, profile and devtools windows, which are built when first shown and
 * destroyed when hidden. Show requests are carried out by the running loop, so tests wait for the
 * window before looking at it, while the size calculations are plain functions checked on numbers
 * alone. The fixture registers the window definitions that the builder looks up by label.
 * Incognito mode drops a show request, and a label with no definition ends in the log.
 */
#include "desktop/utility_windows.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/ui_fixture.h"
#include "support/wait.h"

namespace quorvil::desktop {
namespace {

// Pixel sizes are first divided by their scale: 1000 by 1440 at scale 2 is 500 by 720. A work area
// of 1440 by 1400 is 720 by 700, so the height drops to 700 - 16 = 684 and the flag reports the
// change. An area smaller than the margin still gives at least 1 by 1, and a scale that is not a
// number must not spoil the result.
TEST(FitToWorkArea, ShrinksOnlyWhatDoesNotFitAndKeepsAMargin) {
  EXPECT_EQ(fit_size_to_work_area({1000, 1440}, 2, {2880, 1650}, 2), (FittedSize{500, 720, false}));
  EXPECT_EQ(fit_size_to_work_area({1000, 1440}, 2, {1440, 1400}, 2), (FittedSize{500, 684, true}));
  EXPECT_EQ(fit_size_to_work_area({500, 720}, 1, {10, 10}, 1), (FittedSize{1, 1, true}));
  EXPECT_EQ(fit_size_to_work_area({500, 720}, 1, {1000, 1000}, std::numeric_limits<double>::quiet_NaN()),
            (FittedSize{500, 720, false}));
}

class UtilityWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowDefinitions definitions;
    definitions.windows.push_back({.label = "settings", .width = 500, .height = 720});
    definitions.windows.push_back({.label = "profile", .width = 400, .height = 280});
    definitions.windows.push_back({.label = "devtools", .width = 600, .height = 700});
    // Registered before the loop starts, so the definitions are in place for the first request.
    ui.states().manage(std::make_shared<WindowDefinitions>(definitions));
    ui.open_widget_and_chat();
    ui.start_loop();
  }

  // Waits for visible, focused and centred together, since the window may exist before all of
  // these have been applied. A label without a window yet counts as not shown.
  bool shown(std::string_view label) {
    return testing::wait_until([&] {
      auto window = ui.shell().window(label);
      return window && window->visible && window->focused && window->centered;
    });
  }

  testing::UiFixture ui;
};

TEST_F(UtilityWindowsTest, ARechargeRequestBuildsTheRechargePageAndTellsIt) {
  show_profile_window("recharge", ui.app());
  ASSERT_TRUE(shown("profile"));
  EXPECT_EQ(ui.shell().window("profile")->config.url, "index.html?view=recharge");
  EXPECT_TRUE(testing::wait_until([&] { return ui.event_count("profile:show-recharge") == 1; }));
  // Another letter case is an ordinary request: no event.
  show_profile_window("Recharge", ui.app());
  show_devtools_window(ui.app());
  // Waiting for this later window gives the "Recharge" request time to act before the event count
  // is checked again.
  ASSERT_TRUE(shown("devtools"));
  EXPECT_EQ(ui.event_count("profile:show-recharge"), 1u);
}

// The frame around the content keeps its height and the top edge stays, unless the taller
// window would leave the work area: then it moves up, to the work area's top at most.
TEST_F(UtilityWindowsTest, TheProfileContentTakesTheHeightUnderTheSameTopEdge) {
  // The work area reaches from 25 to 25 + 875 = 900. In the third case the frame adds 308 - 280 =
  // 28, so content of 572 needs 600; from 500 it would end at 1100, so the top moves to 900 - 600
  // = 300. In the fourth, 1228 is taller than the whole area: the top stops at 25 and the height
  // is not cut.
  const shell::Rect work{{0, 25}, {1440, 875}};
  const struct {
    const char* name;
    shell::Rect outer;
    shell::Rect inner;
    double content;
    std::optional<shell::Rect> work_area;
    ProfileFrame frame;
  } cases[] = {
      {"a frame of 600 around content of 572 shrinks to 428", {{100, 200}, {400, 600}}, {{100, 228}, {400, 572}}, 400,
       work, {200, 428}},
      {"a frame without a title bar", {{100, 200}, {400, 280}}, {{100, 200}, {400, 280}}, 520, work, {200, 520}},
      {"a taller window moves up to stay in the work area", {{100, 500}, {400, 308}}, {{100, 528}, {400, 280}}, 572,
       work, {300, 600}},
      {"one taller than the work area sits at its top", {{100, 500}, {400, 308}}, {{100, 528}, {400, 280}}, 1200,
       work, {25, 1228}},
      {"without a screen nothing is clamped", {{100, 500}, {400, 308}}, {{100, 528}, {400, 280}}, 1200, std::nullopt,
       {500, 1228}},
  };
  for (const auto& c : cases) EXPECT_EQ(profile_frame(c.outer, c.inner, c.content, c.work_area), c.frame) << c.name;
}

TEST_F(UtilityWindowsTest, OnlyTheProfileSizesItsWindowToItsContent) {
  show_profile_window(std::nullopt, ui.app());
  ASSERT_TRUE(shown("profile"));
  // The calling window decides, not the size: the same 600 is refused for "settings" and accepted
  // for "profile". The height in between shows that the refused call changed nothing.
  auto refused = resize_macos_profile(600, host::CallingWindow{"settings"}, ui.app());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Invalid Profile resize request");
  EXPECT_EQ(ui.shell().window("profile")->config.height, 280);
  ASSERT_TRUE(resize_macos_profile(600, host::CallingWindow{"profile"}, ui.app()));
  EXPECT_EQ(ui.shell().window("profile")->config.height, 600);
  EXPECT_EQ(ui.shell().window("profile")->config.width, 400);
}

TEST_F(UtilityWindowsTest, HidingDestroysAndTheNextShowBuildsAgain) {
  show_devtools_window(ui.app());
  ASSERT_TRUE(shown("devtools"));
  hide_devtools_window(ui.app());
  EXPECT_FALSE(ui.shell().window_exists("devtools"));
  testing::LogCapture log;
  // The profile window was not opened in this test. Hiding it is an ordinary case that must stay
  // silent, so the log is captured from just before the call.
  hide_profile_window(ui.app());
  EXPECT_EQ(log.lines().size(), 0u);
  show_devtools_window(ui.app());
  EXPECT_TRUE(shown("devtools"));
}

TEST_F(UtilityWindowsTest, IncognitoDropsShowRequestsAndUnknownWindowsAreLogged) {
  testing::LogCapture log;
  ui.incognito().active = true;
  show_settings_window(ui.app());
  ui.incognito().active = false;
  // With the list emptied, "settings" becomes an unknown label. The failure happens away from the
  // caller, so the test looks for it in the log.
  ui.states().state<WindowDefinitions>().windows.clear();
  show_settings_window(ui.app());
  EXPECT_TRUE(testing::wait_until([&] { return log.contains("Could not open utility window"); }));
  EXPECT_TRUE(log.contains("error=Window settings is not configured"));
  EXPECT_FALSE(ui.shell().window_exists("settings"));
}

}  // namespace
}  // namespace quorvil::desktop
