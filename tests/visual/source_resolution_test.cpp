// Resolving a chosen source over a scripted screen: the automatic choice of a meeting or
// presentation window with and without the capture loop's hint, a chosen window found again
// with its icon, and displays matched by their whole identifier.
#include "visual/source_resolution.h"

#include <gtest/gtest.h>

#include "core/base64.h"
#include "platform/screen/fake/fake_screen_source.h"
#include "visual/app_icon.h"
#include "visual/capture_texts.h"

namespace quorvil::visual {
namespace {

using platform::ScreenWindow;

// The bundle identifier and title are what the automatic choice is tested on; show() derives the
// rest from the window's place in the list.
struct Shown {
  std::string bundle_id;
  std::string title;
};

// Each test describes its windows with show() and resolves an identifier against them. Places
// count from 0, window ids from 1 and process ids from 100, so the window at place 1 has id 2 and
// process 101. The context has no application, which resolving a source does not need here.
class SourceResolutionTest : public ::testing::Test {
 protected:
  CaptureContext context() { return {.screen = &screen, .own_pid = 1}; }
  // The windows listed in this order, each of its own process (pid 100 + its place); the one
  // at `frontmost` is the active window.
  void show(const std::vector<Shown>& windows, std::optional<std::size_t> frontmost = std::nullopt) {
    platform::ScreenContent content;
    for (std::size_t i = 0; i < windows.size(); ++i) {
      const auto id = static_cast<std::uint32_t>(i + 1);
      content.windows.push_back({.id = id,
                                 .on_screen = true,
                                 .frame = {0, 0, 800, 600},
                                 .owner = platform::ScreenWindowOwner{.pid = static_cast<std::int32_t>(100 + i),
                                                                      .bundle_id = windows[i].bundle_id,
                                                                      .app_name = windows[i].bundle_id},
                                 .title = windows[i].title});
      // Each window goes on top of the ones before it, so three windows stack as 3, 2, 1. Stacking
      // alone makes none of them active.
      content.front_to_back.insert(content.front_to_back.begin(), id);
    }
    if (frontmost) {
      // Being frontmost takes both the active process and the top of the stack. The id is erased
      // before it is put first, so that it does not appear twice.
      content.frontmost_pid = static_cast<std::int32_t>(100 + *frontmost);
      auto id = static_cast<std::uint32_t>(*frontmost + 1);
      std::erase(content.front_to_back, id);
      content.front_to_back.insert(content.front_to_back.begin(), id);
    }
    content.displays = {{.id = 7, .x = 0, .y = 0, .width = 720, .height = 900}};
    screen.set_content(std::move(content));
  }
  // The chosen window's place in the listing; none for the no-window result.
  std::optional<std::size_t> chosen(const std::optional<MeetingAppHint>& hint = std::nullopt) {
    auto target = resolve_capture_source(context(), "auto-window", hint);
    EXPECT_TRUE(target) << target.error().message;
    // A failed resolution has already failed the test above; an empty target is a valid answer,
    // meaning that no window was chosen.
    if (!target || !*target) return std::nullopt;
    return std::get<CaptureWindow>(**target).window_id - 1;
  }
  platform::fake::FakeScreenSource screen;
};

TEST_F(SourceResolutionTest, ChoosesTheMeetingWindowAutomatically) {
  struct Case {
    std::string name;
    std::vector<Shown> windows;
    std::optional<std::size_t> frontmost;
    std::optional<MeetingAppHint> hint;
    // The expected place, or none where the choice is ambiguous or nothing qualifies. Choosing no
    // window is a success and not an error.
    std::optional<std::size_t> chosen;
  };
  const MeetingAppHint teams{"teams"};
  const MeetingAppHint zoom{"zoom"};
  // A hint narrows the choice to its application, so a single Teams window is taken even without
  // meeting words, while two need one to stand out. If that application has no window, the rules
  // without a hint apply; a hint that names no application chooses nothing, even beside a Zoom
  // meeting. Without a hint, a sole meeting window wins wherever it is in the stack, and a
  // presentation must be frontmost.
  const std::vector<Case> cases = {
      {"the Zoom meeting although the other Zoom window is frontmost",
       {{"zoom", "Zoom Meeting"}, {"zoom", "Zoom"}}, 1, std::nullopt, 0},
      {"two Teams calls, neither frontmost, hint teams: none",
       {{"teams-for-linux", "Call with Ann"}, {"teams-for-linux", "Call with Bob"}}, std::nullopt, teams,
       std::nullopt},
      {"two Teams calls, one frontmost, hint teams: that one",
       {{"teams-for-linux", "Call with Ann"}, {"teams-for-linux", "Call with Bob"}}, 1, teams, 1},
      {"hint teams, its one window without meeting words", {{"zoom", "Zoom Meeting"}, {"teams-for-linux", "Chat"}},
       std::nullopt, teams, 1},
      {"hint teams, two untitled Teams windows: none",
       {{"zoom", "Zoom Meeting"}, {"teams-for-linux", "Chat"}, {"teams-for-linux", "Activity"}}, std::nullopt, teams,
       std::nullopt},
      {"hint zoom without Zoom windows: the rules without a hint", {{"teams-for-linux", "Weekly meeting"}},
       std::nullopt, zoom, 0},
      {"a hint naming no app: none", {{"zoom", "Zoom Meeting"}}, std::nullopt, MeetingAppHint{}, std::nullopt},
      {"two meetings, neither frontmost: none", {{"zoom", "Zoom Meeting"}, {"teams-for-linux", "Weekly meeting"}},
       std::nullopt, std::nullopt, std::nullopt},
      {"two meetings, the frontmost one", {{"zoom", "Zoom Meeting"}, {"teams-for-linux", "Weekly meeting"}}, 1,
       std::nullopt, 1},
      {"meeting words in Chinese", {{"zoom", "\u5468\u4f1a\u8bae"}}, std::nullopt, std::nullopt, 0},
      {"upper-case meeting words", {{"zoom", "WEEKLY CALL"}}, std::nullopt, std::nullopt, 0},
      {"a frontmost PDF in Preview", {{"com.apple.Preview", "Deck.PDF"}}, 0, std::nullopt, 0},
      {"a frontmost picture in Preview", {{"com.apple.Preview", "Deck.png"}}, 0, std::nullopt, std::nullopt},
      {"a Preview PDF not frontmost", {{"com.apple.Preview", "Deck.pdf"}, {"gedit", "Notes"}}, 1, std::nullopt,
       std::nullopt},
      {"a frontmost LibreOffice document", {{"gedit", "Notes"}, {"soffice.bin", "Plan.odp"}}, 1, std::nullopt, 1},
      {"a frontmost Keynote, any case", {{"COM.APPLE.IWORK.KEYNOTE", "Deck"}}, 0, std::nullopt, 0},
      {"a browser's call is no meeting window", {{"com.apple.Safari", "Team call"}}, 0, std::nullopt, std::nullopt},
      {"a chat app's call is no meeting window", {{"slack", "Huddle call"}}, 0, std::nullopt, std::nullopt},
      {"a meeting beats a frontmost presentation", {{"soffice.bin", "Plan.odp"}, {"zoom", "Zoom Meeting"}}, 0,
       std::nullopt, 1},
  };
  for (const auto& c : cases) {
    show(c.windows, c.frontmost);
    EXPECT_EQ(chosen(c.hint), c.chosen) << c.name;
  }
}

TEST_F(SourceResolutionTest, FindsAChosenWindowAgainWithItsIcon) {
  show({{"zoom", "Zoom Meeting"}, {"gedit", "Notes"}});
  std::vector<std::uint8_t> red(16 * 16 * 4);
  // Sets red and alpha of each RGBA pixel, which makes the icon opaque red.
  for (std::size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
  screen.set_icons({{.rgba = red, .width = 16, .height = 16}});
  // The parts are window id, process id and launch stamp. The scripted screen's stamp for a
  // process is its id times 1000 until a test sets one, which gives "window:2:101:101000".
  const auto id = "window:2:101:" + std::to_string(101 * 1000);
  auto target = resolve_capture_source(context(), id);
  ASSERT_TRUE(target) << target.error().message;
  const auto& window = std::get<CaptureWindow>(**target);
  EXPECT_EQ(window.title, "Notes");
  ASSERT_TRUE(window.icon);
  ASSERT_TRUE(window.icon->starts_with("data:image/png;base64,"));
  // The prefix "data:image/png;base64," is 22 characters long, and the base64 text follows it.
  auto png = core::base64_decode(window.icon->substr(22));
  ASSERT_TRUE(png);
  // Width and height follow the 8-byte PNG signature and the 8 bytes of chunk length and type, as
  // big-endian 32-bit numbers. The 16 by 16 icon has thus been enlarged.
  EXPECT_EQ(std::vector<std::uint8_t>(png->begin() + 16, png->begin() + 24),
            (std::vector<std::uint8_t>{0, 0, 0, 32, 0, 0, 0, 32}));  // IHDR: 32 × 32

  // Relaunched: the stamp differs and the old identifier is no longer found.
  screen.set_launch_stamp(101, 5);
  EXPECT_EQ(resolve_capture_source(context(), id).error().message, kWindowUnavailable);
  // Process and stamp are right this time and only the window id is unknown, so all three parts
  // have to match.
  EXPECT_EQ(resolve_capture_source(context(), "window:9:101:5").error().message, kWindowUnavailable);
}

TEST_F(SourceResolutionTest, MatchesADisplayByItsWholeIdentifier) {
  show({});
  auto target = resolve_capture_source(context(), "macos-display:7:0:0:720:900");
  ASSERT_TRUE(target && *target);
  EXPECT_EQ(std::get<CaptureMonitor>(**target).label, "Display 7 \u00b7 720 \u00d7 900");
  // One position or size off by one is enough to miss the display, and the number must be written
  // exactly as listed, so "+7" does not pass for 7. Text that is neither a window nor a display
  // identifier gets the same error.
  for (const auto* id : {"macos-display:7:1:0:720:900", "macos-display:7:0:0:720:901", "window", "",
                         "macos-display:+7:0:0:720:900"}) {
    EXPECT_EQ(resolve_capture_source(context(), id).error().message, kMonitorUnavailable) << id;
  }
  // Under Wayland even the automatic choice fails, with an error instead of the empty result. Only
  // the start of the message is compared, as more text may follow.
  screen.set_wayland(true);
  EXPECT_TRUE(resolve_capture_source(context(), "auto-window").error().message.starts_with(kPermissionMissing));
}

TEST(AppIconTest, DrawsTheNearestSizeAt32) {
  auto solid = [](std::uint32_t size, std::uint8_t red) {
    platform::ScreenIcon icon{.width = size, .height = size};
    for (std::uint32_t i = 0; i < size * size; ++i) icon.rgba.insert(icon.rgba.end(), {red, 0, 0, 255});
    return icon;
  };
  EXPECT_FALSE(icon_pixels_32({}));
  // 48 and 16 are both 16 away from 32, and the 48 icon is the one drawn, as its red of 20 shows;
  // 256 is much further off although it comes first.
  auto nearest = icon_pixels_32({solid(256, 10), solid(48, 20), solid(16, 30)});
  ASSERT_TRUE(nearest);
  ASSERT_EQ(nearest->size(), 32u * 32 * 4);
  EXPECT_EQ((*nearest)[0], 20);
  // Averaged down: a 64 × 64 icon of two-pixel stripes becomes one grey, alpha kept.
  platform::ScreenIcon stripes{.width = 64, .height = 64};
  // The width is even, so odd and even columns alternate between 200 and 100. Each target pixel
  // covers a 2 by 2 block with two of each: 600 / 4 = 150.
  for (std::uint32_t i = 0; i < 64 * 64; ++i) {
    const std::uint8_t v = (i % 2) ? 200 : 100;
    stripes.rgba.insert(stripes.rgba.end(), {v, v, v, 255});
  }
  auto grey = icon_pixels_32({stripes});
  EXPECT_EQ((std::vector<std::uint8_t>(grey->begin(), grey->begin() + 4)), (std::vector<std::uint8_t>{150, 150, 150, 255}));
  // A transparent pixel lends no colour to its neighbour.
  platform::ScreenIcon edge{.width = 64, .height = 64};
  // Each 2 by 2 block has two opaque blue pixels and two transparent ones. Alpha averages to 510 /
  // 4 = 127.5, rounded to 128. Colour is weighted by alpha and stays 240; a plain average would
  // darken it to 120.
  for (std::uint32_t i = 0; i < 64 * 64; ++i) {
    edge.rgba.insert(edge.rgba.end(), (i % 2) ? std::initializer_list<std::uint8_t>{0, 0, 0, 0}
                                              : std::initializer_list<std::uint8_t>{0, 0, 240, 255});
  }
  auto blue = icon_pixels_32({edge});
  EXPECT_EQ((std::vector<std::uint8_t>(blue->begin(), blue->begin() + 4)), (std::vector<std::uint8_t>{0, 0, 240, 128}));
}

}  // namespace
}  // namespace quorvil::visual
