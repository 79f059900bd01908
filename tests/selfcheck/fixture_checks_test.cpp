// The self-checks' capture support over a scripted screen: the fixture window's capture with
// each of its seventeen failure values, and the whole-monitor fixture's expected frame and
// checks, its two windows' ownership included.
#include <gtest/gtest.h>

#include <future>

#include "platform/screen/fake/fake_screen_source.h"
#include "support/ui_fixture.h"
#include "support/wait.h"
#include "visual/capture_texts.h"
#include "selfcheck/fixture_window_capture.h"
#include "selfcheck/whole_monitor/whole_monitor_fixture.h"

namespace quorvil::selfcheck {
namespace {

using visual::CaptureContext;
using visual::kResolutionLimit;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::ScreenFailure;
using platform::ScreenFailureKind;
using platform::ScreenRect;
using Failure = FixtureCaptureFailure;

// The process id that every context built here gives as its own. The scripted window 9 carries the
// same number, so it counts as the program's own window; 51, 70 and 71 stand for other processes
// in the tests below.
constexpr std::int32_t kSelfPid = 50;

// An image whose every byte is 255, so each pixel is white with full alpha. The width is widened
// to size_t before the multiplication, which keeps the byte count from wrapping at 32 bits.
platform::ScreenImage opaque(std::uint32_t width, std::uint32_t height) {
  return {std::vector<std::uint8_t>(std::size_t{width} * height * 4, 255), width, height};
}

// Joins a running UI loop with a fake screen, so the checks meet a real main thread but scripted
// windows and images. Tests shape an outcome by replacing the screen's content or by queueing a
// single answer.
class FixtureChecksTest : public ::testing::Test {
 protected:
  // The loop must run before a capture is tried: a blocked main thread ends a capture with
  // UiTimeout, as a test below shows.
  void SetUp() override {
    ui.start_loop();
    screen.set_content(content);
  }
  CaptureContext context() { return {.app = ui.app(), .screen = &screen, .own_pid = kSelfPid}; }
  // Captures window 9 and answers its failure, or nullopt when it succeeded, so an unexpected
  // success shows up as a failed comparison and no error is read from a good result. The default
  // deadline is worked out at each call and so lies 60 seconds after that call.
  std::optional<Failure> fixture_failure(Clock::time_point deadline = Clock::now() + 60s) {
    auto captured = capture_fixture_window(context(), 9, deadline);
    if (captured) return std::nullopt;
    return captured.error();
  }

  testing::UiFixture ui;
  platform::fake::FakeScreenSource screen;
  // The good state: one display, and one visible window of our own on it. Tests copy this and
  // spoil the copy, so that they can put the good state back afterwards.
  platform::ScreenContent content{
      .displays = {{.id = 3, .x = 0, .y = 0, .width = 2560, .height = 1440}},
      .windows = {{.id = 9,
                   .on_screen = true,
                   .frame = {10, 10, 640, 480},
                   .owner = platform::ScreenWindowOwner{.pid = kSelfPid, .bundle_id = "quorvil"},
                   .title = "Fixture"}}};
};

// The texts stand in the order of the enumerators, since the index itself is cast to a failure.
// Moving an enumerator breaks the pairing, and one added at the end is not tested until its text
// is added here, because the list sets the loop's length.
TEST_F(FixtureChecksTest, NamesEachFailureOfTheFixtureWindowsCapture) {
  const std::vector<std::string_view> texts = {
      "fixture_capture_worker_required",     "fixture_capture_os_unsupported",   "fixture_capture_permission_required",
      "fixture_capture_owned_dialog",        "fixture_capture_ui_unavailable",   "fixture_capture_ui_timeout",
      "fixture_capture_window_absent",       "fixture_capture_wrong_owner",      "fixture_capture_window_offscreen",
      "fixture_capture_dimensions_invalid",  "fixture_capture_content_failed",   "fixture_capture_filter_failed",
      "fixture_capture_configuration_failed", "fixture_capture_native_failed",   "fixture_capture_pixel_copy_failed",
      "fixture_capture_native_timeout",      "fixture_capture_deadline"};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(fixture_capture_failure_text(static_cast<Failure>(i)), texts[i]);
  }
}

TEST_F(FixtureChecksTest, CapturesTheFixtureWindowOrSaysWhyNot) {
  screen.queue_window_images({opaque(640, 480)});
  auto captured = capture_fixture_window(context(), 9, Clock::now() + 60s);
  ASSERT_TRUE(captured);
  EXPECT_EQ(captured->width, 640u);
  // The crop is measured from the window's own corner: the window stands at (10, 10) on the
  // display, yet the crop starts at (0, 0).
  EXPECT_EQ(screen.window_requests().back().crop, (ScreenRect{0, 0, 640, 480}));

  struct Case {
    std::string name;
    std::function<void(platform::ScreenContent&)> change;
    Failure failure;
  };
  // Each change spoils one property of the good window, and no image is queued because the listing
  // alone must settle the answer. NaN needs its own row because it compares false with everything,
  // so a plain test for "zero or less" would let it pass. The large frame has 4097 × 4096 =
  // 16,781,312 pixels, which is 4,096 more than a square of 4096.
  const std::vector<Case> cases = {
      {"absent", [](platform::ScreenContent& c) { c.windows[0].id = 8; }, Failure::WindowAbsent},
      {"another owner", [](platform::ScreenContent& c) { c.windows[0].owner->pid = 51; }, Failure::WrongOwner},
      {"no owner", [](platform::ScreenContent& c) { c.windows[0].owner.reset(); }, Failure::WrongOwner},
      {"off screen", [](platform::ScreenContent& c) { c.windows[0].on_screen = false; }, Failure::WindowOffscreen},
      {"no width", [](platform::ScreenContent& c) { c.windows[0].frame.width = 0; }, Failure::DimensionsInvalid},
      {"NaN height", [](platform::ScreenContent& c) { c.windows[0].frame.height = NAN; }, Failure::DimensionsInvalid},
      {"too large", [](platform::ScreenContent& c) { c.windows[0].frame = {0, 0, 4097, 4096}; },
       Failure::DimensionsInvalid},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case keeps one change from leaking into the next.
    auto changed = content;
    c.change(changed);
    screen.set_content(changed);
    EXPECT_EQ(fixture_failure(), c.failure) << c.name;
  }
  // The loop leaves the oversized window on the screen, and the image failures below can be
  // reached only with a valid one.
  screen.set_content(content);

  // The window is valid here but the image comes back one row short, 479 for 480, so the image's
  // size is checked against the frame as well.
  screen.queue_window_images({opaque(640, 479)});
  EXPECT_EQ(fixture_failure(), Failure::DimensionsInvalid);
  // The failure depends on the step that failed as well as on its kind: a refused image request
  // gives NativeFailed even when its kind is InvalidConfiguration, while a failed listing gives
  // ContentFailed.
  screen.queue_window_images({std::unexpected(ScreenFailure{ScreenFailureKind::InvalidConfiguration, ""})});
  EXPECT_EQ(fixture_failure(), Failure::NativeFailed);
  screen.queue_content(std::unexpected(ScreenFailure{ScreenFailureKind::ContentUnavailable, ""}));
  EXPECT_EQ(fixture_failure(), Failure::ContentFailed);
  // The 12-second cap ran out, or the caller's deadline did.
  screen.queue_content(std::unexpected(ScreenFailure{ScreenFailureKind::Timeout, ""}));
  EXPECT_EQ(fixture_failure(), Failure::NativeTimeout);
  // The hook holds the capture until the caller's 50 ms are over, so the source's timeout arrives
  // after the deadline. The same Timeout kind that gave NativeTimeout above, with time left, must
  // now give Deadline.
  const auto soon = Clock::now() + 50ms;
  screen.queue_window_images({std::unexpected(ScreenFailure{ScreenFailureKind::Timeout, ""})});
  screen.on_capture([&] { testing::wait_until([&] { return Clock::now() >= soon; }); });
  EXPECT_EQ(fixture_failure(soon), Failure::Deadline);
  // The hook refers to the local `soon`, and the screen outlives this body, so the hook is taken
  // out before the test ends.
  screen.on_capture(nullptr);
  // A deadline that has already come fails without any scripted failure.
  EXPECT_EQ(fixture_failure(Clock::now()), Failure::Deadline);
}

TEST_F(FixtureChecksTest, TheChecksBeforeTheFixtureWindowsCapture) {
  // On the main thread the capture must refuse at once, since it needs that same thread to answer
  // it and would otherwise wait for itself.
  EXPECT_EQ(ui.on_main([&] { return capture_fixture_window(context(), 9, Clock::now() + 60s).error(); }),
            Failure::WorkerRequired);
  // Leaving out the app is enough for UiUnavailable, even with a good screen and a good window.
  EXPECT_EQ(capture_fixture_window(CaptureContext{.screen = &screen, .own_pid = kSelfPid}, 9, Clock::now() + 60s).error(),
            Failure::UiUnavailable);
  // Blocks the main thread until the promise is kept, so the capture's 50 ms pass without an
  // answer from the UI. The future is shared because that form can be copied into the task.
  std::promise<void> release;
  auto busy = release.get_future().share();
  ASSERT_TRUE(ui.shell().run_on_main_thread([busy] { busy.wait(); }));
  EXPECT_EQ(fixture_failure(Clock::now() + 50ms), Failure::UiTimeout);
  // Frees the main thread before the next check; while it is blocked, a capture can only end in a
  // UI timeout, and the permission answer would never be seen.
  release.set_value();
  screen.set_allowed(false);
  EXPECT_EQ(fixture_failure(), Failure::PermissionRequired);
}

TEST(WholeMonitorFixtureFrameTest, WorksOutTheFrameOnPixelBoundaries) {
  // The display is 1280 by 720 points and 2560 by 1440 pixels, two pixels a point. The centred
  // frame takes half the width and a third of the height: 640 wide from x = (1280 − 640) / 2 =
  // 320, and 240 high from y = (720 − 240) / 2 = 240.
  auto centred = expected_fixture_frame({0, 0, 1280, 720}, 2560, 1440, true);
  ASSERT_TRUE(centred);
  EXPECT_EQ(*centred, (ScreenRect{320, 240, 640, 240}));
  // Without centring the frame is the display's whole bounds, and a negative origin, as on a
  // display left of the main one, is kept.
  EXPECT_EQ(*expected_fixture_frame({-10, 5, 1280, 720}, 2560, 1440, false), (ScreenRect{-10, 5, 1280, 720}));
  // A single pixel has no whole half or third, and bounds of no width or with NaN give no scale,
  // so all four rows end in the same message.
  for (auto [bounds, width, height] : std::vector<std::tuple<ScreenRect, std::uint32_t, std::uint32_t>>{
           {{0, 0, 1280, 720}, 1, 1440}, {{0, 0, 1280, 720}, 2560, 1}, {{0, 0, 0, 720}, 2560, 1440},
           {{NAN, 0, 1280, 720}, 2560, 1440}}) {
    auto frame = expected_fixture_frame(bounds, width, height, true);
    ASSERT_FALSE(frame) << width << " x " << height;
    EXPECT_EQ(frame.error().message, "Whole-monitor fixture display geometry is invalid");
  }
  // A display with no pixels across gives the resolution message instead of the geometry one.
  EXPECT_EQ(expected_fixture_frame({0, 0, 1, 1}, 0, 1, true).error().message, kResolutionLimit);
}

TEST_F(FixtureChecksTest, ChecksTheWholeMonitorFixtureWindow) {
  // Window 12 of process 70 takes the place of our own. Its frame is the centred one for a display
  // of 2560 by 1440 at one pixel a point: 2560 / 2 = 1280 wide from 640, and 1440 / 3 = 480 high
  // from 480.
  auto foreign = content;
  foreign.windows[0] = {.id = 12,
                        .on_screen = true,
                        .frame = {640, 480, 1280, 480},
                        .owner = platform::ScreenWindowOwner{.pid = 70},
                        .title = "Fixture"};
  screen.set_content(foreign);
  // The monitor is read once, before the cases change the screen, so "display moved" compares this
  // older reading with newer content.
  const auto monitor = list_capture_monitors(context()).value().front();
  // Turns the result into one string, "ok" or the error's message, and checks whatever content the
  // screen holds at the time of the call.
  auto check = [&](std::int32_t pid, std::uint32_t window, bool centred = true,
                   std::optional<Clock::time_point> deadline = std::nullopt) -> std::string {
    auto checked = check_whole_monitor_fixture_window(context(), pid, window, monitor, centred, deadline);
    return checked ? "ok" : checked.error().message;
  };
  EXPECT_EQ(check(70, 12), "ok");
  // The same window fails once centring is off, because the frame must then be the full 2560 by
  // 1440.
  EXPECT_EQ(check(70, 12, false), "Whole-monitor fixture does not cover the selected display");
  EXPECT_EQ(check(0, 12), "Whole-monitor fixture process is invalid");
  // Window number 0 and our own process id share one message: in either case the window cannot be
  // one of another process.
  EXPECT_EQ(check(70, 0), "Whole-monitor fixture must be an external window");
  EXPECT_EQ(check(kSelfPid, 12), "Whole-monitor fixture must be an external window");
  EXPECT_EQ(check(71, 12), "Whole-monitor fixture window ownership changed");
  EXPECT_EQ(check(70, 13), "Whole-monitor fixture window is unavailable");
  EXPECT_EQ(check(70, 12, true, Clock::now()), "Whole-monitor fixture window check timed out");

  struct Case {
    std::string name;
    std::function<void(platform::ScreenContent&)> change;
    std::string text;
  };
  // One point too many is already refused, so the frame has no tolerance of that size. A shift of
  // the display by one point is reported as a changed display, not as a window that misses it.
  const std::vector<Case> cases = {
      {"one point wider", [](platform::ScreenContent& c) { c.windows[0].frame.width += 1; },
       "Whole-monitor fixture does not cover the selected display"},
      {"hidden", [](platform::ScreenContent& c) { c.windows[0].on_screen = false; },
       "Whole-monitor fixture window is not on screen"},
      {"display moved", [](platform::ScreenContent& c) { c.displays[0].x = 1; }, "Whole-monitor fixture display changed"},
  };
  for (const auto& c : cases) {
    auto changed = foreign;
    c.change(changed);
    screen.set_content(changed);
    EXPECT_EQ(check(70, 12), c.text) << c.name;
  }
  screen.set_content(foreign);
  // A listing that times out in the source reads the same to the caller as a deadline that has
  // passed.
  screen.queue_content(std::unexpected(ScreenFailure{ScreenFailureKind::Timeout, ""}));
  EXPECT_EQ(check(70, 12), "Whole-monitor fixture window check timed out");
}

TEST_F(FixtureChecksTest, TheForeignScenesTwoWindowsBelongToItsProcess) {
  auto scene = content;
  const platform::ScreenWindowOwner fixture{.pid = 70};
  // The background, 11, fills the display, and the foreground, 12, has the centred frame. Both
  // belong to process 70, and the order matters below, where index 0 is the background.
  scene.windows = {{.id = 11, .on_screen = true, .frame = {0, 0, 2560, 1440}, .owner = fixture, .title = "Scene"},
                   {.id = 12, .on_screen = true, .frame = {640, 480, 1280, 480}, .owner = fixture, .title = "Scene"}};
  screen.set_content(scene);
  const auto monitor = list_capture_monitors(context()).value().front();
  const sealed_case::Foreign foreign{.pid = 70, .window_id = 11, .foreground_window_id = 12};
  // Puts the given content on the screen before checking, so each call stands on its own and
  // nothing has to be restored between them.
  auto owned = [&](const platform::ScreenContent& shown) {
    screen.set_content(shown);
    auto checked = check_fixture_windows_owned(context(), foreign, monitor);
    return checked ? "ok" : checked.error().message;
  };
  EXPECT_EQ(owned(scene), "ok");
  auto foreground_gone = scene;
  foreground_gone.windows.pop_back();
  EXPECT_EQ(owned(foreground_gone), "whole_monitor_foreground_not_owned");
  // With both windows missing the background is the one named, so it is checked before the
  // foreground.
  auto both_gone = scene;
  both_gone.windows.clear();
  EXPECT_EQ(owned(both_gone), "whole_monitor_background_not_owned");
  // The background's code also covers a wrong frame: its owner is unchanged, but 2559 points no
  // longer fill the display.
  auto background_moved = scene;
  background_moved.windows[0].frame.width -= 1;
  EXPECT_EQ(owned(background_moved), "whole_monitor_background_not_owned");
  auto foreground_taken = scene;
  foreground_taken.windows[1].owner = platform::ScreenWindowOwner{.pid = 71};
  EXPECT_EQ(owned(foreground_taken), "whole_monitor_foreground_not_owned");
}

}  // namespace
}  // namespace quorvil::selfcheck
