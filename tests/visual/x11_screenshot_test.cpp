// Screenshots of a real X11 desktop: a monitor's frame shows what is painted there with the
// pointer drawn in and this program's own windows left out, pixel for pixel as the monitor
// shows without them, a covered window is captured whole from its own pixels, a hidden or
// closed window and a resized monitor are unavailable, and frames stay equal while the picture
// holds and differ once it changed. And the rectangles the other frames are read in where the
// program's frames lie, against the same worked out one pixel at a time.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstring>
#include <random>

#include "platform/screen/linux/x11_own_windows.h"
#include "platform/screen/linux/x11_screen_source.h"
#include "support/ui_fixture.h"
#include "support/wait.h"
#include "visual/capture_texts.h"
#include "visual/screen_desktop_suite.h"
#include "visual/screenshot_capture.h"

namespace quorvil::visual {
namespace {

using testing::FixtureWindow;
using testing::rgb_at;

// A window of this very process, as the program's own widget would be.
class OwnWindow {
 public:
  OwnWindow(const std::string& display, int x, int y, int width, int height) : m_c(xcb_connect(display.c_str(), nullptr)) {
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
    m_window = xcb_generate_id(m_c);
    const std::uint32_t values[] = {0xff00ff};
    xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
    const auto pid = static_cast<std::uint32_t>(::getpid());
    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    std::uint32_t hints[18] = {1 | 2, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                               static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                        hints);
    xcb_map_window(m_c, m_window);
    xcb_flush(m_c);
  }
  ~OwnWindow() { xcb_disconnect(m_c); }
  bool viewable() {
    auto* reply = xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, m_window), nullptr);
    const bool shown = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return shown;
  }

 private:
  xcb_atom_t atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                        nullptr);
    const xcb_atom_t value = reply ? reply->atom : 0;
    std::free(reply);
    return value;
  }
  xcb_connection_t* m_c;
  xcb_window_t m_window = 0;
};

class X11ScreenshotTest : public ScreenDesktopSuite {
 protected:
  void SetUp() override {
    ScreenDesktopSuite::SetUp();
    if (IsSkipped()) return;
    m_ui.start_loop();
    // The pointer rests on the right monitor unless a test puts it elsewhere.
    ASSERT_TRUE(s_desktop->run({"xdotool", "mousemove", "1400", "880"}));
  }
  CaptureContext context() override { return {.app = m_ui.app(), .screen = m_screen.get(), .own_pid = ::getpid()}; }
  CaptureWindow listed(const FixtureWindow& fixture) {
    auto window = ScreenDesktopSuite::listed(fixture.window());
    if (!window) ADD_FAILURE() << "window not listed";
    return window.value_or(CaptureWindow{});
  }
  // The monitor at the origin.
  CaptureMonitor left() {
    auto monitors = list_capture_monitors(context());
    for (const auto& monitor : monitors.value()) {
      if (monitor.x == 0) return monitor;
    }
    return {};
  }
  std::optional<platform::ScreenRect> frame_of(std::uint32_t window) {
    auto content = m_screen->content(std::chrono::steady_clock::now() + std::chrono::seconds(3));
    if (!content) return std::nullopt;
    for (const auto& w : content->windows) {
      if (w.id == window) return w.frame;
    }
    return std::nullopt;
  }

  testing::UiFixture m_ui;
};

TEST_F(X11ScreenshotTest, AMonitorsFrameShowsItsPixelsAndThePointer) {
  auto fixture = open("Painted", 100, 100);
  ASSERT_TRUE(fixture);
  const auto frame = frame_of(fixture->window());
  ASSERT_TRUE(frame);
  const auto x = static_cast<std::uint32_t>(frame->x), y = static_cast<std::uint32_t>(frame->y);

  auto shot = capture_source_frame(context(), left(), "s");
  ASSERT_TRUE(shot) << shot.error().message;
  ASSERT_EQ(shot->width, 720u);
  ASSERT_EQ(shot->height, 900u);
  EXPECT_EQ(rgb_at(shot->pixels, 720, x + 10, y + 10), FixtureWindow::top_colour(1));
  EXPECT_EQ(rgb_at(shot->pixels, 720, x + 390, y + 290), FixtureWindow::bottom_colour(1));
  // Opaque everywhere, and what the X server shows.
  for (std::size_t i = 3; i < shot->pixels.size(); i += 4) ASSERT_EQ(shot->pixels[i], 255) << i;
  for (auto [px, py] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{5, 5}, {x - 1, y + 5}, {700, 880}}) {
    auto shown = s_desktop->x().pixel(static_cast<int>(px), static_cast<int>(py));
    ASSERT_TRUE(shown);
    EXPECT_EQ(fmt::format("#{:06X}", rgb_at(shot->pixels, 720, px, py)), *shown) << px << "," << py;
  }

  // The pointer over the window's top half: some pixels around it are not the window's.
  ASSERT_TRUE(s_desktop->run({"xdotool", "mousemove", std::to_string(x + 200), std::to_string(y + 50)}));
  auto pointed = capture_source_frame(context(), left(), "s");
  ASSERT_TRUE(pointed) << pointed.error().message;
  int changed = 0;
  for (std::uint32_t dy = 0; dy < 20; ++dy) {
    for (std::uint32_t dx = 0; dx < 20; ++dx) {
      changed += rgb_at(pointed->pixels, 720, x + 190 + dx, y + 40 + dy) != FixtureWindow::top_colour(1);
    }
  }
  EXPECT_GT(changed, 10);
  for (std::uint32_t dy = 0; dy < 20; ++dy) {
    for (std::uint32_t dx = 0; dx < 20; ++dx) {
      ASSERT_EQ(rgb_at(shot->pixels, 720, x + 190 + dx, y + 40 + dy), FixtureWindow::top_colour(1));
    }
  }
}

TEST_F(X11ScreenshotTest, LeavesThisProgramsOwnWindowsOut) {
  auto fixture = open("Below", 100, 100);
  ASSERT_TRUE(fixture);
  const auto frame = frame_of(fixture->window()).value();
  const auto x = static_cast<std::uint32_t>(frame.x), y = static_cast<std::uint32_t>(frame.y);
  // Over the window's lower right corner and the bare desktop beyond it.
  OwnWindow own(s_desktop->display(), static_cast<int>(x) + 300, static_cast<int>(y) + 200, 200, 200);
  ASSERT_TRUE(testing::wait_until([&] { return own.viewable(); }));
  ASSERT_TRUE(testing::wait_until([&] {
    auto shown = s_desktop->x().pixel(static_cast<int>(x) + 350, static_cast<int>(y) + 250);
    return shown && *shown == "#FF00FF";
  }));

  auto shot = capture_source_frame(context(), left(), "s");
  ASSERT_TRUE(shot) << shot.error().message;
  EXPECT_EQ(rgb_at(shot->pixels, 720, x + 350, y + 250), FixtureWindow::bottom_colour(1));
  EXPECT_EQ(rgb_at(shot->pixels, 720, x + 390, y + 290), FixtureWindow::bottom_colour(1));
  // Where only the bare desktop lay below: nothing.
  const auto beyond = &shot->pixels[((y + 350) * 720 + x + 450) * 4];
  EXPECT_EQ(std::vector<std::uint8_t>(beyond, beyond + 4), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  for (std::size_t i = 0; i < shot->pixels.size(); i += 4) {
    ASSERT_FALSE(shot->pixels[i] == 0xff && shot->pixels[i + 1] == 0 && shot->pixels[i + 2] == 0xff) << "own pixel at " << i / 4;
  }
}

TEST_F(X11ScreenshotTest, LeavesOwnWindowsOutPixelForPixelAsTheMonitorShowsWithoutThem) {
  // Three pictures under an own window at odd offsets that runs over the monitor's right edge,
  // the lowest of them raised above it again.
  auto lowest = open("Lowest", 100, 100);
  auto middle = open("Middle", 200, 150, 560, 360);
  auto upper = open("Upper", 300, 400, 460, 300);
  ASSERT_TRUE(lowest && middle && upper);
  ASSERT_TRUE(middle->tell("picture 2", "painted 2"));
  ASSERT_TRUE(upper->tell("picture 3", "painted 3"));
  auto own = std::make_unique<OwnWindow>(s_desktop->display(), 437, 233, 331, 397);
  ASSERT_TRUE(testing::wait_until([&] { return own->viewable(); }));
  ASSERT_TRUE(s_desktop->run({"xdotool", "windowactivate", "--sync", std::to_string(lowest->window())}));
  const auto displays = m_screen->displays();
  ASSERT_TRUE(displays);
  const auto monitor = std::ranges::find_if(*displays, [](const auto& display) { return display.x == 0; });
  ASSERT_NE(monitor, displays->end());
  const auto magenta = [](const std::vector<std::uint8_t>& bgra) {
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
      if (bgra[i] == 0xff && bgra[i + 1] == 0 && bgra[i + 2] == 0xff) return true;
    }
    return false;
  };
  // The monitor's pixels with the own window cut out, or as the server shows them once the
  // window is gone: taken again until they hold still.
  const auto settled = [&](bool cut) {
    std::optional<std::vector<std::uint8_t>> last;
    std::optional<std::vector<std::uint8_t>> still;
    EXPECT_TRUE(testing::wait_until([&] {
      auto image = m_screen->capture_display(*monitor, cut, ::getpid(),
                                             std::chrono::steady_clock::now() + std::chrono::seconds(12), {});
      if (!image || magenta(image->bgra)) return false;
      if (last == image->bgra) {
        still = std::move(image->bgra);
        return true;
      }
      last = std::move(image->bgra);
      return false;
    }));
    return still.value_or(std::vector<std::uint8_t>{});
  };
  const auto cut = settled(true);
  own.reset();
  const auto shown = settled(false);
  ASSERT_EQ(cut.size(), 720u * 900u * 4u);
  ASSERT_EQ(shown.size(), cut.size());
  for (std::size_t at = 0; at < cut.size(); at += 4) {
    ASSERT_TRUE(std::equal(&cut[at], &cut[at + 4], &shown[at])) << at / 4 % 720 << "," << at / 4 / 720;
  }
}

TEST_F(X11ScreenshotTest, CapturesACoveredWindowWholeAndFollowsItsPicture) {
  auto below = open("Covered", 100, 100);
  auto above = open("Covering", 150, 150, 200, 200);
  ASSERT_TRUE(below && above);
  ASSERT_TRUE(s_desktop->run({"xdotool", "windowactivate", "--sync", std::to_string(above->window())}));
  const auto chosen = listed(*below);
  // On a loaded machine the covered window's picture was once not all there at the first
  // read: the capture is taken again until it is.
  auto whole = [](const auto& frame) {
    for (std::uint32_t y = 0; y < 300; ++y) {
      for (std::uint32_t x = 0; x < 400; ++x) {
        if (rgb_at(frame.pixels, 400, x, y) != (y < 150 ? FixtureWindow::top_colour(1) : FixtureWindow::bottom_colour(1)))
          return false;
      }
    }
    return true;
  };
  auto shot = capture_source_frame(context(), chosen, "s");
  ASSERT_TRUE(shot) << shot.error().message;
  ASSERT_TRUE(testing::wait_until([&] {
    if (shot && shot->width == 400u && shot->height == 300u && whole(*shot)) return true;
    shot = capture_source_frame(context(), chosen, "s");
    return false;
  }));
  ASSERT_EQ(shot->width, 400u);
  ASSERT_EQ(shot->height, 300u);
  for (std::uint32_t y = 0; y < 300; ++y) {
    for (std::uint32_t x = 0; x < 400; ++x) {
      ASSERT_EQ(rgb_at(shot->pixels, 400, x, y),
                y < 150 ? FixtureWindow::top_colour(1) : FixtureWindow::bottom_colour(1))
          << x << "," << y;
    }
  }
  auto again = capture_source_frame(context(), chosen, "s");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->pixels, shot->pixels);
  EXPECT_LE(shot->captured_at_ms, again->captured_at_ms);

  ASSERT_TRUE(below->tell("picture 2", "painted 2"));
  std::optional<CapturedScreenFrame> changed;
  ASSERT_TRUE(testing::wait_until([&] {
    auto next = capture_source_frame(context(), chosen, "s");
    if (next && next->pixels != shot->pixels) changed = std::move(*next);
    return changed.has_value();
  }));
  EXPECT_EQ(rgb_at(changed->pixels, 400, 10, 10), FixtureWindow::top_colour(2));
  EXPECT_EQ(rgb_at(changed->pixels, 400, 399, 299), FixtureWindow::bottom_colour(2));
}

TEST_F(X11ScreenshotTest, AHiddenOrClosedWindowAndAChangedMonitorAreUnavailable) {
  auto fixture = open("Going", 100, 100);
  ASSERT_TRUE(fixture);
  const auto chosen = listed(*fixture);
  ASSERT_TRUE(capture_source_frame(context(), chosen, "s"));
  ASSERT_TRUE(fixture->tell("hide", "hidden"));
  EXPECT_EQ(capture_source_frame(context(), chosen, "s").error().message, kWindowUnavailable);
  ASSERT_TRUE(fixture->tell("show", "shown"));
  ASSERT_TRUE(capture_source_frame(context(), chosen, "s"));
  fixture.reset();
  EXPECT_EQ(capture_source_frame(context(), chosen, "s").error().message, kWindowUnavailable);

  // A monitor changed since it was chosen.
  const auto monitor = left();
  ASSERT_TRUE(s_desktop->run({"xrandr", "--delmonitor", "left"}));
  ASSERT_TRUE(s_desktop->run({"xrandr", "--setmonitor", "left", "700/190x900/240+0+0", "screen"}));
  EXPECT_EQ(capture_source_frame(context(), monitor, "s").error().message, kMonitorUnavailable);
  ASSERT_TRUE(s_desktop->run({"xrandr", "--delmonitor", "left"}));
  ASSERT_TRUE(s_desktop->run({"xrandr", "--setmonitor", "left", "720/190x900/240+0+0", "screen"}));
  EXPECT_TRUE(capture_source_frame(context(), monitor, "s"));
}

using platform::x11_screen::CoverFrame;
using platform::x11_screen::PixelRect;

// What each pixel of `area` is painted from: a frame's index, kBare, or kLeft where the
// picture stays as the server showed it.
constexpr int kBare = -1;
constexpr int kLeft = -2;

bool holds(PixelRect rect, std::int64_t x, std::int64_t y) {
  return x >= rect.x && y >= rect.y && x < std::int64_t{rect.x} + rect.width && y < std::int64_t{rect.y} + rect.height;
}

// One pixel at a time: under an own frame, the topmost other frame that holds the pixel and
// can be read, as painting them all from the bottom up would leave it.
std::vector<int> straightforward(const std::vector<CoverFrame>& frames, PixelRect area) {
  std::vector<int> from(std::size_t{area.width} * area.height, kLeft);
  for (std::uint32_t row = 0; row < area.height; ++row) {
    for (std::uint32_t column = 0; column < area.width; ++column) {
      const std::int64_t x = area.x + std::int64_t{column}, y = area.y + std::int64_t{row};
      if (std::ranges::none_of(frames, [&](const auto& f) { return f.own && holds(f.outer, x, y); })) continue;
      auto& pixel = from[std::size_t{row} * area.width + column];
      pixel = kBare;
      for (std::size_t i = 0; i < frames.size(); ++i) {
        if (!frames[i].own && frames[i].readable && holds(frames[i].outer, x, y)) pixel = static_cast<int>(i);
      }
    }
  }
  return from;
}

// The plan's pieces and bare parts laid out, each pixel at most once and inside `area`.
std::vector<int> planned(const platform::x11_screen::CoverPlan& plan, PixelRect area) {
  std::vector<int> from(std::size_t{area.width} * area.height, kLeft);
  const auto lay = [&](PixelRect rect, int value) {
    for (std::uint32_t row = 0; row < rect.height; ++row) {
      for (std::uint32_t column = 0; column < rect.width; ++column) {
        const std::int64_t x = rect.x + std::int64_t{column}, y = rect.y + std::int64_t{row};
        if (!holds(area, x, y)) {
          ADD_FAILURE() << "outside the monitor: " << x << "," << y;
          return;
        }
        auto& pixel = from[static_cast<std::size_t>((y - area.y) * area.width + (x - area.x))];
        if (pixel != kLeft) ADD_FAILURE() << "painted twice: " << x << "," << y;
        pixel = value;
      }
    }
  };
  for (const auto& piece : plan.pieces) lay(piece.rect, static_cast<int>(piece.frame));
  for (const auto& rect : plan.bare) lay(rect, kBare);
  return from;
}

TEST(OwnWindowCoverTest, EachHiddenPixelComesFromTheTopmostReadableFrameHoldingIt) {
  struct Case {
    std::string name;
    PixelRect area;
    std::vector<CoverFrame> frames;  // bottom to top
  };
  const std::vector<Case> cases = {
      {"an own frame over the monitor's left and bottom edges and the bare desktop",
       {10, 5, 40, 30},
       {{{0, 0, 20, 20}}, {{-3, 17, 25, 30}, true}}},
      {"another frame below the own one and one above it",
       {0, 0, 40, 30},
       {{{5, 5, 30, 20}}, {{8, 7, 21, 13}, true}, {{20, 3, 11, 9}}}},
      {"a staircase of frames at odd offsets, the own frame amid it",
       {0, 0, 45, 35},
       {{{1, 1, 13, 9}}, {{4, 3, 13, 9}}, {{7, 5, 13, 9}}, {{6, 5, 17, 13}, true}, {{10, 7, 13, 9}},
        {{13, 9, 13, 9}}, {{16, 11, 13, 9}}, {{19, 13, 13, 9}}}},
      {"two own frames overlapping, one beyond the monitor's right edge",
       {0, 0, 40, 30},
       {{{0, 0, 40, 40}}, {{2, 2, 20, 10}, true}, {{15, 6, 30, 10}, true}, {{18, 0, 3, 30}}}},
      {"an unreadable frame on top leaves its place to the one below",
       {0, 0, 30, 30},
       {{{0, 0, 30, 30}}, {{5, 5, 10, 10}, true}, {{7, 0, 30, 9}, false, false}}},
      {"a monitor beside the first one",
       {720, 0, 30, 20},
       {{{700, 0, 40, 10}}, {{715, 5, 10, 10}, true}, {{745, 2, 9, 9}}}},
      {"an own frame on another monitor only", {0, 0, 30, 20}, {{{0, 0, 30, 20}}, {{30, 0, 10, 10}, true}}},
  };
  // The first pixel painted otherwise than one at a time, none when all agree.
  const auto differing = [](const std::vector<CoverFrame>& frames, PixelRect area) -> std::optional<std::string> {
    const auto plan = planned(platform::x11_screen::plan_cover(frames, area), area);
    const auto expected = straightforward(frames, area);
    for (std::size_t i = 0; i < plan.size(); ++i) {
      if (plan[i] != expected[i]) {
        return fmt::format("{},{}: {} instead of {}", area.x + static_cast<std::int64_t>(i % area.width),
                           area.y + static_cast<std::int64_t>(i / area.width), plan[i], expected[i]);
      }
    }
    return std::nullopt;
  };
  for (const auto& c : cases) EXPECT_EQ(differing(c.frames, c.area), std::nullopt) << c.name;
  // And desktops of a few frames each, anywhere about the monitor.
  std::mt19937 random(174);
  std::uniform_int_distribution<int> place(-12, 50), size(1, 30), count(1, 9), chance(0, 9);
  for (int desktop = 0; desktop < 400; ++desktop) {
    const PixelRect area{place(random) / 4, place(random) / 4, 40, 30};
    std::vector<CoverFrame> frames(static_cast<std::size_t>(count(random)));
    for (auto& frame : frames) {
      frame = {{place(random), place(random), static_cast<std::uint32_t>(size(random)),
                static_cast<std::uint32_t>(size(random))},
               chance(random) < 3,
               chance(random) > 0};
    }
    ASSERT_EQ(differing(frames, area), std::nullopt) << "desktop " << desktop;
  }
}

}  // namespace
}  // namespace quorvil::visual
