// The capture sources over a scripted screen: display ids, monitor entries and their limits,
// the window filters, the frontmost mark, identifiers across a relaunch, and the texts of a
// screen that may not be read.
#include "visual/capture_sources.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>

#include "platform/screen/fake/fake_screen_source.h"
#include "support/log_capture.h"
#include "support/ui_fixture.h"
#include "visual/capture_texts.h"

namespace quorvil::visual {
namespace {

using platform::ScreenDisplay;
using platform::ScreenFailure;
using platform::ScreenFailureKind;
using platform::ScreenWindow;

// Stands for this program's own process, whose windows must not be offered for capture.
constexpr std::int32_t kOwnPid = 4242;

// With its defaults this window passes every filter, so a test can change one property and know
// that this one caused the result.
ScreenWindow window(std::uint32_t id, std::int32_t pid, std::string title, double width = 800, double height = 600) {
  return {.id = id,
          .on_screen = true,
          .frame = {10, 20, width, height},
          .owner = platform::ScreenWindowOwner{.pid = pid, .bundle_id = "zoom", .app_name = "Zoom"},
          .title = std::move(title)};
}

// The context points at the fixture's screen, so a test can change the script between two calls
// and the next call sees it.
class CaptureSourcesTest : public ::testing::Test {
 protected:
  CaptureContext context() { return {.app = {}, .screen = &screen, .own_pid = kOwnPid}; }
  platform::fake::FakeScreenSource screen;
};

// Only the part between the prefix and the next colon, or the end of the text, is read; what
// follows is not checked, so "macos-display:12" is enough. The number may start with one plus
// sign, must not be zero and must fit in 32 bits: 4294967295 is the last one accepted. The prefix
// is case-sensitive.
TEST_F(CaptureSourcesTest, ParsesTheDisplayIdOfAMonitorIdentifier) {
  struct Case {
    std::string id;
    std::optional<std::uint32_t> display;
  };
  const std::vector<Case> cases = {
      {"macos-display:7:0:0:1920:1080", 7},
      {"macos-display:+7:0:0:1920:1080", 7},
      {"macos-display:12", 12},
      {"macos-display:4294967295:0:0:1:1", 4294967295u},
      {"macos-display:4294967296:0:0:1:1", std::nullopt},
      {"macos-display:0:0:0:1:1", std::nullopt},
      {"macos-display::0:0:1:1", std::nullopt},
      {"macos-display:+:0:0:1:1", std::nullopt},
      {"macos-display:+-3:0:0:1", std::nullopt},
      {"macos-display:12a:0:0:1", std::nullopt},
      {"macos-display:", std::nullopt},
      {"macos-display:1", 1},
      {"window:1:2:3", std::nullopt},
      {"Macos-display:7:0:0:1:1", std::nullopt},
  };
  for (const auto& c : cases) {
    // Every refusal gives the same message, so a caller cannot tell a malformed identifier from a
    // number out of range.
    auto parsed = parse_display_id(c.id);
    if (c.display) {
      ASSERT_TRUE(parsed) << c.id;
      EXPECT_EQ(*parsed, *c.display) << c.id;
    } else {
      ASSERT_FALSE(parsed) << c.id;
      EXPECT_EQ(parsed.error().message, kMonitorUnavailable) << c.id;
    }
  }
}

TEST_F(CaptureSourcesTest, DescribesEachDisplayAndRefusesAnUnusableOne) {
  // Positions are rounded to whole numbers with halves going away from zero, so -1440.5 becomes
  // -1441. The rounded values are what the identifier and the entry contain.
  auto left = build_monitor_entry({.id = 3, .x = -1440.5, .y = 0, .width = 2880, .height = 1800});
  ASSERT_TRUE(left) << left.error().message;
  EXPECT_EQ(*left, (CaptureMonitor{"macos-display:3:-1441:0:2880:1800", "Display 3 \u00b7 2880 \u00d7 1800", -1441, 0,
                                   2880, 1800}));
  EXPECT_EQ(monitor_json(*left).dump(),
            R"({"id":"macos-display:3:-1441:0:2880:1800","label":"Display 3 · 2880 × 1800","x":-1441,"y":0,)"
            R"("width":2880,"height":1800})");
  // The same rounding on the other side of zero: 1440.5 becomes 1441, and -0.5 becomes -1 and not
  // 0.
  EXPECT_EQ(build_monitor_entry({.id = 4, .x = 1440.5, .y = -0.5, .width = 1, .height = 1})->id,
            "macos-display:4:1441:-1:1:1");

  // A display needs at least one pixel each way, a width that fits in 32 bits and a finite
  // position; NaN and infinity have no whole number to round to.
  for (const auto& bad : std::vector<ScreenDisplay>{{.id = 1, .width = 0, .height = 10},
                                                    {.id = 1, .width = 10, .height = 0},
                                                    {.id = 1, .width = 1ull << 32, .height = 10},
                                                    {.id = 1, .x = NAN, .width = 10, .height = 10},
                                                    {.id = 1, .y = INFINITY, .width = 10, .height = 10}}) {
    auto entry = build_monitor_entry(bad);
    ASSERT_FALSE(entry);
    EXPECT_EQ(entry.error().message, kInvalidMonitorDimensions);
  }

  // One display without pixels fails the whole listing.
  screen.set_content({.displays = {{.id = 1, .width = 720, .height = 900}, {.id = 2, .x = 720, .width = 0, .height = 900}}});
  EXPECT_EQ(list_capture_monitors(context()).error().message, kInvalidMonitorDimensions);
  // The limit is 64 displays. With 65 the listing fails instead of being cut short, and the next
  // check shows that exactly 64 still pass.
  screen.set_content({.displays = std::vector<ScreenDisplay>(65, {.id = 1, .width = 10, .height = 10})});
  EXPECT_EQ(list_capture_monitors(context()).error().message, kCouldNotListMonitors);
  screen.set_content({.displays = std::vector<ScreenDisplay>(64, {.id = 1, .width = 10, .height = 10})});
  EXPECT_EQ(list_capture_monitors(context())->size(), 64u);
  // The reason given by the platform does not reach the caller, who gets the same general message
  // as for too many displays.
  screen.fail_displays(ScreenFailure{ScreenFailureKind::ContentUnavailable, "no RandR"});
  EXPECT_EQ(list_capture_monitors(context()).error().message, kCouldNotListMonitors);
}

// The list searched holds only the altered copy, so one changed field is enough to make the
// monitor count as gone, even if it is just a space in the label.
TEST_F(CaptureSourcesTest, AMonitorIsStillListedOnlyWithAllSixFieldsUnchanged) {
  const CaptureMonitor monitor{"macos-display:3:0:0:720:900", "Display 3 \u00b7 720 \u00d7 900", 0, 0, 720, 900};
  EXPECT_TRUE(monitor_still_listed(monitor, {monitor}));
  for (auto change : std::vector<std::function<void(CaptureMonitor&)>>{
           [](CaptureMonitor& m) { m.x = 1; }, [](CaptureMonitor& m) { m.y = 1; },
           [](CaptureMonitor& m) { m.width = 721; }, [](CaptureMonitor& m) { m.height = 901; },
           [](CaptureMonitor& m) { m.label += " "; }, [](CaptureMonitor& m) { m.id += "0"; }}) {
    auto other = monitor;
    change(other);
    EXPECT_FALSE(monitor_still_listed(monitor, {other}));
  }
}

// Each window from 2 to 11 fails exactly one filter. The smallest size allowed is 160 by 100,
// which window 12 has exactly, while 159 wide or 99.5 high is too small and NaN passes no size
// check.
TEST_F(CaptureSourcesTest, ListsOnlyOtherProgramsNormalTitledWindowsOnScreen) {
  auto layer_one = window(3, 100, "Toolbar");
  layer_one.layer = 1;
  auto hidden = window(4, 100, "Minimised");
  hidden.on_screen = false;
  auto ownerless = window(5, 100, "Nobody's");
  ownerless.owner.reset();
  auto untitled = window(6, 100, "");
  untitled.title.reset();
  // After trimming, 257 characters are left: 255 letters and two accented ones. The title is cut
  // to 256 characters, not bytes, so one accented letter survives whole although it takes two
  // bytes.
  std::string long_title = "  " + std::string(255, 'a') + "\u00e9\u00e9 \t";
  std::vector<ScreenWindow> windows = {window(1, 100, "  Zoom Meeting \n"),
                                       window(2, 100, "   \t "),
                                       layer_one,
                                       hidden,
                                       ownerless,
                                       untitled,
                                       window(7, 100, "Narrow", 159, 600),
                                       window(8, 100, "Low", 800, 99.5),
                                       window(9, 100, "Unsized", NAN, 600),
                                       window(10, kOwnPid, "Quorvil"),
                                       window(11, 200, "Gone"),
                                       window(12, 100, long_title, 160, 100),
                                       window(13, 100, "Bad \xff byte")};
  screen.set_content({.windows = windows});
  // Without a launch stamp a window cannot be told apart from one of a later run of the same
  // program, so window 11 is left out.
  screen.set_launch_stamp(200, std::nullopt);
  auto listed = list_shareable_windows(context());
  ASSERT_TRUE(listed) << listed.error().message;
  std::vector<std::pair<std::uint64_t, std::string>> seen;
  for (const auto& w : *listed) seen.emplace_back(w.window_id, w.title);
  EXPECT_EQ(seen, (std::vector<std::pair<std::uint64_t, std::string>>{
                      {1, "Zoom Meeting"}, {12, std::string(255, 'a') + "\u00e9"}, {13, "Bad \ufffd byte"}}));
  // The fake supplies the stamp 100000 for process 100, for which this test sets none.
  EXPECT_EQ((*listed)[0], (CaptureWindow{.bundle_id = "zoom",
                                         .app_name = "Zoom",
                                         .title = "Zoom Meeting",
                                         .window_id = 1,
                                         .launch_stamp = 100000,
                                         .pid = 100}));
  // The identifier joins window id, process id and launch stamp. The icon key appears in the JSON
  // only when the window has an icon.
  const auto entry = window_source_entry((*listed)[0]);
  EXPECT_EQ(window_entry_json(entry).dump(), R"({"id":"window:1:100:100000","label":"Zoom · Zoom Meeting"})");
  auto with_icon = (*listed)[0];
  with_icon.icon = "data:image/png;base64,AA==";
  EXPECT_EQ(window_entry_json(window_source_entry(with_icon))["icon"], "data:image/png;base64,AA==");
}

// The order runs from front to back, and the first listed window of the frontmost program gets the
// mark. With process 100 in front and the order 3, 2, 1, window 3 belongs to another program and
// is passed over, so 2 is marked. If this program is in front, its own window 4 is not listed and
// the first window of any other program is taken.
TEST_F(CaptureSourcesTest, MarksTheFrontMostWindowOfTheFrontmostProgram) {
  struct Case {
    std::string name;
    std::optional<std::int32_t> frontmost_pid;
    std::vector<std::uint32_t> front_to_back;
    std::optional<std::uint64_t> marked;
  };
  const std::vector<Case> cases = {
      {"the frontmost program's front-most window", 200, {4, 1, 2, 3}, 3},
      {"another program's windows above it do not count", 100, {3, 2, 1}, 2},
      {"this program frontmost: any other program's front-most", kOwnPid, {4, 2, 3, 1}, 2},
      {"no frontmost program", std::nullopt, {1, 2, 3}, std::nullopt},
      {"a frontmost program without listed windows", 300, {1, 2, 3}, std::nullopt},
      {"a frontmost window missing from the order", 200, {1, 2}, std::nullopt},
  };
  for (const auto& c : cases) {
    screen.set_content({.windows = {window(1, 100, "A one"), window(2, 100, "A two"), window(3, 200, "B"),
                                    window(4, kOwnPid, "Quorvil")},
                        .front_to_back = c.front_to_back,
                        .frontmost_pid = c.frontmost_pid});
    auto listed = list_shareable_windows(context());
    ASSERT_TRUE(listed) << c.name;
    std::optional<std::uint64_t> marked;
    for (const auto& w : *listed) {
      if (!w.frontmost) continue;
      // At most one window may be marked, so a second one is reported here before it could
      // overwrite the first.
      EXPECT_FALSE(marked) << c.name << ": two marked";
      marked = w.window_id;
    }
    EXPECT_EQ(marked, c.marked) << c.name;
  }
}

// Window and process id stay the same across the relaunch, so only the launch stamp can tell the
// two runs apart.
TEST_F(CaptureSourcesTest, ARelaunchedProgramGivesItsWindowsNewIdentifiers) {
  screen.set_content({.windows = {window(1, 100, "Zoom Meeting")}});
  // This stamp and the next differ by one in the last digit. At this size a double could not hold
  // the difference, so the stamp must stay a whole 64-bit integer all the way into the identifier.
  screen.set_launch_stamp(100, 0x41d9a1b2c3d4e5f6ull);
  auto before = list_shareable_windows(context());
  ASSERT_TRUE(before);
  EXPECT_EQ(window_source_entry(before->at(0)).id, "window:1:100:" + std::to_string(0x41d9a1b2c3d4e5f6ull));
  // Compares a window as the screen reports it now with an entry chosen earlier from a listing.
  EXPECT_TRUE(window_identity_matches(context(), window(1, 100, "Zoom Meeting"), before->at(0)));

  screen.set_launch_stamp(100, 0x41d9a1b2c3d4e5f7ull);
  auto after = list_shareable_windows(context());
  ASSERT_TRUE(after);
  EXPECT_NE(window_source_entry(after->at(0)).id, window_source_entry(before->at(0)).id);
  EXPECT_FALSE(window_identity_matches(context(), window(1, 100, "Zoom Meeting"), before->at(0)));
  // The title is not part of the identity, as it may change while the window stays the same.
  EXPECT_TRUE(window_identity_matches(context(), window(1, 100, "Another title"), after->at(0)));

  // Every other part of the identity counts too.
  auto chosen = after->at(0);
  // The filters are applied again here: a window that has since been hidden, shrunk or moved to
  // another layer no longer matches, even with the right ids. The bundle id is compared with case,
  // so "Zoom" is not "zoom".
  for (auto change : std::vector<std::function<void(ScreenWindow&)>>{
           [](ScreenWindow& w) { w.id = 2; }, [](ScreenWindow& w) { w.layer = 1; },
           [](ScreenWindow& w) { w.on_screen = false; }, [](ScreenWindow& w) { w.frame.width = 159; },
           [](ScreenWindow& w) { w.frame.height = 99; }, [](ScreenWindow& w) { w.owner.reset(); },
           [](ScreenWindow& w) { w.owner->pid = 101; }, [](ScreenWindow& w) { w.owner->bundle_id = "Zoom"; }}) {
    auto seen = window(1, 100, "Zoom Meeting");
    change(seen);
    EXPECT_FALSE(window_identity_matches(context(), seen, chosen));
  }
}

TEST_F(CaptureSourcesTest, AScreenThatCannotBeReadAnswersItsSentences) {
  screen.set_content({.windows = {window(1, 100, "Zoom Meeting")}});
  // A queued answer takes the place of the scripted content for the next request, so each failure
  // is queued just before the call that should meet it.
  screen.queue_content(std::unexpected(ScreenFailure{ScreenFailureKind::Timeout, "slow"}));
  EXPECT_EQ(list_shareable_windows(context()).error().message, kWindowListTimedOut);
  screen.queue_content(std::unexpected(ScreenFailure{ScreenFailureKind::ContentUnavailable, "gone"}));
  EXPECT_EQ(list_shareable_windows(context()).error().message, kCaptureFailed);
  screen.queue_content(std::unexpected(ScreenFailure{ScreenFailureKind::PermissionDenied, "untrusted"}));
  EXPECT_EQ(list_shareable_windows(context()).error().message, kPermissionMissing);

  // From here on the permission itself is missing, and nothing needs to be queued for the listing
  // to fail.
  screen.set_allowed(false);
  EXPECT_EQ(list_shareable_windows(context()).error().message, kPermissionMissing);
  EXPECT_EQ(ensure_screen_capture_permission(context()).error().message,
            "Allow Quorvil in Screen & System Audio Recording to use screenshots");

  // Permission is still refused at this point, and Wayland adds its reason to the same sentences.
  // The longer sentence has no full stop of its own, so one is put in before the reason.
  screen.set_wayland(true);
  const std::string reason = " Quorvil takes screenshots only in an X11 session; this desktop session uses Wayland";
  EXPECT_EQ(list_shareable_windows(context()).error().message, std::string(kPermissionMissing) + reason);
  EXPECT_EQ(ensure_screen_capture_permission(context()).error().message,
            "Allow Quorvil in Screen & System Audio Recording to use screenshots." + reason);
  EXPECT_EQ(check_screenshot_preconditions(context()).error().message, std::string(kPermissionMissing) + reason);
}

// Listing windows waits for the screen, so it is refused on the main thread. The request count of
// zero shows that the refusal comes before the screen is asked.
TEST_F(CaptureSourcesTest, RefusesTheMainThread) {
  testing::UiFixture ui;
  ui.start_loop();
  CaptureContext on_shell{.app = ui.app(), .screen = &screen, .own_pid = kOwnPid};
  screen.set_content({.windows = {window(1, 100, "Zoom Meeting")}});
  auto refused = ui.on_main([&] { return list_shareable_windows(on_shell); });
  EXPECT_EQ(refused.error().message, kWorkerRequired);
  EXPECT_EQ(screen.content_requests(), 0);
  // The same context works from the test's own thread, so it was the thread that was refused and
  // not the context.
  EXPECT_TRUE(list_shareable_windows(on_shell));
}

// The log keeps a category for each failure, but three kinds share the general one, and the user
// sees only two messages: one for a missing permission and one for everything else. A timeout
// counts as a plain failure here, although the window listing has its own message for it.
TEST(NativeCaptureErrorTest, NamesTheCategoryOfEachFailure) {
  platform::fake::FakeScreenSource screen;
  const CaptureContext context{.screen = &screen};
  const std::vector<std::pair<ScreenFailureKind, std::string_view>> cases = {
      {ScreenFailureKind::InvalidConfiguration, "invalid_configuration"},
      {ScreenFailureKind::ContentUnavailable, "shareable_content_unavailable"},
      {ScreenFailureKind::PermissionDenied, "permission_denied"},
      {ScreenFailureKind::Timeout, "native_timeout"},
      {ScreenFailureKind::SizeChanged, "native_capture_failed"},
      {ScreenFailureKind::OwnWindowsShown, "native_capture_failed"},
      {ScreenFailureKind::Other, "native_capture_failed"}};
  for (const auto& [kind, category] : cases) {
    // A new capture for each round, so that the count of one line below covers this failure alone.
    testing::LogCapture log;
    const ScreenFailure failure{kind, "detail never shown"};
    EXPECT_EQ(native_capture_category(failure), category);
    EXPECT_EQ(map_native_capture_error(context, "capture_image", failure).message,
              kind == ScreenFailureKind::PermissionDenied ? kPermissionMissing : kCaptureFailed);
    const auto lines = log.matching("macOS screenshot failed");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, core::log::Level::Warn);
    // The whole line is compared, which also proves that the detail text of the failure stays out
    // of the log.
    EXPECT_EQ(lines[0].text, "macOS screenshot failed phase=capture_image category=" + std::string(category));
  }
}

}  // namespace
}  // namespace quorvil::visual
