// The capture sources of a real X11 desktop: two monitors made by xrandr, another program's
// window listed with its class, title, process, launch stamp and icon, the frontmost mark following
// the active window, a hidden window left out, and a Wayland session refused without a
// connection.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

#include "core/base64.h"
#include "platform/processes/launch_stamp.h"
#include "platform/screen/linux/x11_screen_source.h"
#include "visual/capture_sources.h"
#include "visual/app_icon.h"
#include "visual/capture_texts.h"
#include "visual/screen_desktop_suite.h"
#include "visual/source_resolution.h"

namespace quorvil::visual {
namespace {

// Lists the monitors and windows of a live X server and compares their ids, labels, owners and
// focus marks with what the tests set up there. The base suite supplies the screen, the capture
// context and the helpers that open, activate and look up fixture windows. Those windows are
// steered by text commands, each paired with the reply expected before the test goes on. The
// Wayland test instead builds its own source and changes the environment for its duration.
class X11CaptureSourcesTest : public ScreenDesktopSuite {};

TEST_F(X11CaptureSourcesTest, ListsTheMonitorsXrandrMade) {
  auto monitors = list_capture_monitors(context());
  ASSERT_TRUE(monitors) << monitors.error().message;
  ASSERT_EQ(monitors->size(), 2u);
  // The server lists them in the order they came.
  const std::vector<std::pair<int, const char*>> expected = {{720, "right"}, {0, "left"}};
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& monitor = (*monitors)[i];
    EXPECT_EQ(monitor.x, expected[i].first) << expected[i].second;
    EXPECT_EQ(monitor.y, 0);
    EXPECT_EQ(monitor.width, 720u);
    EXPECT_EQ(monitor.height, 900u);
    // The display number is not known beforehand, so it is taken from the id and the whole id is
    // then rebuilt around it. With number 5, the right monitor gives
    // macos-display:5:720:0:720:900: number, x, y, width, height.
    auto id = parse_display_id(monitor.id);
    ASSERT_TRUE(id) << monitor.id;
    EXPECT_EQ(monitor.id, fmt::format("macos-display:{}:{}:0:720:900", *id, expected[i].first));
    EXPECT_EQ(monitor.label, fmt::format("Display {} \u00b7 720 \u00d7 900", *id));
  }
  EXPECT_NE((*monitors)[0].id, (*monitors)[1].id);
}

TEST_F(X11CaptureSourcesTest, ListsAnotherProgramsWindowWithItsOwnerAndTheFrontmostMark) {
  auto first = open("Fixture One", 60, 80);
  auto second = open("Fixture Two", 300, 200);
  ASSERT_TRUE(first && second);

  // Focus is set explicitly, since the window opened last might otherwise hold it.
  ASSERT_TRUE(activate_frontmost(first->window()));
  auto one = listed(first->window());
  ASSERT_TRUE(one);
  EXPECT_EQ(one->title, "Fixture One");
  EXPECT_EQ(one->app_name, "FixtureApp");
  EXPECT_EQ(one->bundle_id, "quorvil_screen_fixture_window");
  EXPECT_EQ(one->pid, first->pid());
  EXPECT_EQ(one->launch_stamp, platform::process_launch_stamp(first->pid()));
  EXPECT_TRUE(one->frontmost);
  // A listing leaves the icon empty; it is filled in when a source is resolved, as checked further
  // down.
  EXPECT_FALSE(one->icon);
  EXPECT_EQ(window_source_entry(*one).label, "FixtureApp \u00b7 Fixture One");
  EXPECT_EQ(window_source_entry(*one).id,
            fmt::format("window:{}:{}:{}", first->window(), first->pid(), one->launch_stamp));

  // Its icon: the sizes 16 and 48 it sets, drawn at 32 × 32.
  auto icon = app_icon_data_url(context(), *one);
  ASSERT_TRUE(icon);
  auto png = core::base64_decode(std::string_view(*icon).substr(std::string_view("data:image/png;base64,").size()));
  ASSERT_TRUE(png);
  // A PNG starts with 8 signature bytes, then 4 of length and 4 of chunk type, so bytes 16 to 23
  // hold width and height, high byte first: 0, 0, 0, 32 is 32.
  EXPECT_EQ(std::vector<std::uint8_t>(png->begin() + 16, png->begin() + 24),
            (std::vector<std::uint8_t>{0, 0, 0, 32, 0, 0, 0, 32}));
  // Two layers: the outer one carries an error, the inner one is empty when no source matches the
  // id.
  auto chosen = resolve_capture_source(context(), window_source_entry(*one).id);
  ASSERT_TRUE(chosen && *chosen) << (chosen ? "none" : chosen.error().message);
  EXPECT_EQ(std::get<CaptureWindow>(**chosen).icon, icon);

  ASSERT_TRUE(activate_frontmost(second->window()));
  EXPECT_FALSE(listed(first->window())->frontmost);

  // A title of nothing but blanks keeps a window out of the list.
  ASSERT_TRUE(second->tell("title    ", "titled"));
  EXPECT_FALSE(listed(second->window()));
  // The title is put back first, so that hiding is the only reason left for the window to be
  // missing.
  ASSERT_TRUE(second->tell("title Fixture Two", "titled"));
  ASSERT_TRUE(second->tell("hide", "hidden"));
  EXPECT_FALSE(listed(second->window()));
  ASSERT_TRUE(second->tell("show", "shown"));
  EXPECT_TRUE(listed(second->window()));
}

TEST_F(X11CaptureSourcesTest, OneWindowsContentSaysOfItWhatTheWholeContentSays) {
  auto first = open("Fixture One", 60, 80);
  auto second = open("Fixture Two", 300, 200);
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(activate_frontmost(second->window()));
  // A point in time, not a duration: all the reads below share these five seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  auto whole = m_screen->content(deadline);
  ASSERT_TRUE(whole);
  // Returns an empty value when the id is missing, which equals no window, so the comparisons
  // below fail instead of passing by accident.
  auto find = [](const platform::ScreenContent& content, std::uint32_t id) -> std::optional<platform::ScreenWindow> {
    for (const auto& window : content.windows) {
      if (window.id == id) return window;
    }
    return std::nullopt;
  };

  auto one = m_screen->window_content(first->window(), deadline);
  ASSERT_TRUE(one);
  ASSERT_EQ(one->windows.size(), 1u);
  EXPECT_EQ(one->windows.front(), find(*whole, first->window()));
  EXPECT_EQ(one->displays, whole->displays);
  // Only the window list is narrowed; displays and stacking order still describe the whole
  // desktop.
  EXPECT_EQ(one->front_to_back, whole->front_to_back);
  // The focus is on the other window.
  EXPECT_FALSE(one->frontmost_pid);
  auto two = m_screen->window_content(second->window(), deadline);
  ASSERT_TRUE(two);
  ASSERT_EQ(two->windows.size(), 1u);
  EXPECT_EQ(two->windows.front(), find(*whole, second->window()));
  EXPECT_EQ(two->frontmost_pid, whole->frontmost_pid);
  EXPECT_EQ(two->frontmost_pid, second->pid());

  // No window has the id 0, nor one beyond 32 bits (not even the window's own bits).
  for (std::uint64_t id : {std::uint64_t{0}, (std::uint64_t{1} << 32) | first->window()}) {
    auto none = m_screen->window_content(id, deadline);
    // An unknown id is no error: the call succeeds with an empty window list. For the second id,
    // cutting it to 32 bits would wrongly find the first window.
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->windows.empty());
    EXPECT_EQ(none->displays, whole->displays);
  }
}

TEST_F(X11CaptureSourcesTest, AWaylandSessionIsRefusedWithItsReasonWithoutConnecting) {
  ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  // A display that does not exist: a source that connected would fail otherwise.
  auto screen = platform::make_x11_screen_source(":65000");
  // Has no app, which none of the calls below needs in order to refuse.
  const CaptureContext wayland{.screen = screen.get(), .own_pid = ::getpid()};
  const std::string text = std::string(kPermissionMissing) + " " + std::string(kWaylandReason);
  // The same full text must come from all three entry points, the precondition check as well as
  // both listings.
  EXPECT_EQ(check_screenshot_preconditions(wayland).error().message, text);
  EXPECT_EQ(list_shareable_windows(wayland).error().message, text);
  EXPECT_EQ(list_capture_monitors(wayland).error().message, text);
  ::unsetenv("WAYLAND_DISPLAY");
  // The same source now tries the missing display and gets the general error. So the refusals
  // above came before any connection, and the variable is looked at on each call, not once when
  // the source is made.
  EXPECT_EQ(list_capture_monitors(wayland).error().message, kCouldNotListMonitors);
  // The suite's own connection still lists monitors once the variable is gone.
  EXPECT_TRUE(list_capture_monitors(context()));
}

}  // namespace
}  // namespace quorvil::visual
