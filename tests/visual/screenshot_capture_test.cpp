// Screenshots over a scripted screen: the window's segments on one, two and mirrored
// displays and their composition, the re-checks of a window and of a display around the
// image, the pixel limits, the owned-dialog guard's answers and the self-check modes.
#include "visual/screenshot_capture.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/screen/fake/fake_screen_source.h"
#include "sealed_case/recording_ui_case.h"
#include "sealed_case/ui_check_case.h"
#include "sealed_case/ui_check_state.h"
#include "platform/screen/fake/fake_screen_source.h"
#include "selfcheck/recording_ui/recording_ui_frame.h"
#include "support/ui_fixture.h"
#include "visual/capture_texts.h"
#include "visual/display_capture.h"
#include "visual/owned_dialog_guard.h"
#include "visual/window_capture.h"

namespace quorvil::visual {
namespace {

using namespace std::chrono_literals;
using platform::ScreenDisplay;
using platform::ScreenFailure;
using platform::ScreenFailureKind;
using platform::ScreenImage;
using platform::ScreenRect;
using selfcheck::kSealedRecordingSourceNotReady;

// Builds an image of one colour in BGRA order: byte 0 of each pixel is blue, byte 3 alpha, green
// and red stay 0. Tests tell images apart by the blue value, and alpha 0 gives a window image that
// counts as showing nothing. The size is computed in std::size_t so that large displays do not
// overflow 32 bits.
ScreenImage solid(std::uint32_t width, std::uint32_t height, std::uint8_t blue, std::uint8_t alpha = 255) {
  ScreenImage image{.bgra = std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0), .width = width, .height = height};
  for (std::size_t i = 0; i < image.bgra.size(); i += 4) {
    image.bgra[i] = blue;
    image.bgra[i + 3] = alpha;
  }
  return image;
}

TEST(WindowSegmentsTest, CutsTheWindowAlongTheDisplays) {
  struct Case {
    std::string name;
    ScreenRect frame;
    std::vector<ScreenDisplay> displays;
    // The crop is relative to the display's own corner, the destination to the window's. A window
    // at x 600, 400 wide, over displays that meet at 720, gives 120 columns cropped from x 600 of
    // the left display and 280 from x 0 of the right one, which land at column 120 of the window.
    std::vector<std::array<double, 8>> segments;  // crop x, y, w, h; destination x, y, w, h
  };
  const ScreenDisplay left{.id = 1, .x = 0, .y = 0, .width = 720, .height = 900};
  const ScreenDisplay right{.id = 2, .x = 720, .y = 0, .width = 720, .height = 900};
  const std::vector<Case> cases = {
      {"inside one display", {100, 50, 400, 300}, {left, right}, {{100, 50, 400, 300, 0, 0, 400, 300}}},
      {"across two displays",
       {600, 100, 400, 300},
       {left, right},
       {{600, 100, 120, 300, 0, 0, 120, 300}, {0, 100, 280, 300, 120, 0, 280, 300}}},
      {"two mirrored displays", {100, 50, 400, 300}, {left, left}, {{100, 50, 400, 300, 0, 0, 400, 300},
                                                                    {100, 50, 400, 300, 0, 0, 400, 300}}},
      {"partly above and left of every display", {-100, -50, 400, 300}, {left}, {{0, 0, 300, 250, 100, 50, 300, 250}}},
      {"off every display", {2000, 0, 400, 300}, {left, right}, {}},
      {"a fractional frame", {10.4, 20.6, 400.2, 300.5}, {left}, {{10.4, 20.6, 400.2, 300.5, 0, 0, 400, 301}}},
  };
  for (const auto& c : cases) {
    auto segments = window_segments(c.frame, c.displays);
    // An assertion rather than an expectation, because the loop below indexes the expected
    // segments with the same i.
    ASSERT_EQ(segments.size(), c.segments.size()) << c.name;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const auto& s = segments[i];
      const auto& e = c.segments[i];
      // Compared exactly, so a fractional crop such as 10.4 must come through unrounded, while the
      // destination is in whole pixels: 400.2 becomes 400 and 300.5 becomes 301.
      EXPECT_EQ((std::array<double, 8>{s.crop.x, s.crop.y, s.crop.width, s.crop.height, double(s.dest_x),
                                       double(s.dest_y), double(s.dest_width), double(s.dest_height)}),
                e)
          << c.name << " segment " << i;
    }
  }
  // Negative and NaN lengths give no pixels, and a half rounds up. Converting NaN or a negative
  // double straight to an unsigned integer would be undefined behaviour.
  EXPECT_EQ(window_pixels(-3), 0u);
  EXPECT_EQ(window_pixels(2.5), 3u);
  EXPECT_EQ(window_pixels(NAN), 0u);
  // Visibility depends on alpha alone: an alpha of 1 in the second pixel is enough. Colour under
  // alpha 0 does not count, nor do the three trailing bytes that make no whole pixel.
  EXPECT_TRUE(frame_has_visible_pixels(std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_FALSE(frame_has_visible_pixels(std::vector<std::uint8_t>{9, 9, 9, 0, 9, 9, 9}));
}

// Runs captures against a scripted screen. A test edits `content`, hands it over with set_content,
// queues the images that the screen is to return, and compares the frame or the error text. A hook
// set with on_capture runs during a capture, which lets a test change the screen between the check
// before the image and the one after it.
class ScreenshotCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The loop must run before a capture, since the owned-dialog guard waits for an answer from
    // the main thread and a capture fails without one.
    ui.start_loop();
    screen.set_content(content);
  }
  // Process 1 stands for this process; the Zoom window belongs to process 100 and so is a foreign
  // one.
  CaptureContext context() { return {.app = ui.app(), .screen = &screen, .own_pid = 1}; }
  // Lists anew on each call, so the result carries the frame of the content set last. It expects
  // exactly one shareable window.
  CaptureWindow chosen() {
    auto windows = list_shareable_windows(context());
    EXPECT_TRUE(windows && windows->size() == 1);
    return windows->at(0);
  }
  // Also lists anew, and throws when the display is not there. A test that removes a display
  // therefore takes its monitor first.
  CaptureMonitor monitor(std::size_t i = 0) { return list_capture_monitors(context()).value().at(i); }

  testing::UiFixture ui;
  platform::fake::FakeScreenSource screen;
  // The window spans x 600 to 1000 and the displays meet at 720, so capturing it takes two images,
  // 120 and 280 columns wide, unless a test moves it.
  platform::ScreenContent content{
      .displays = {{.id = 1, .x = 0, .y = 0, .width = 720, .height = 900},
                   {.id = 2, .x = 720, .y = 0, .width = 720, .height = 900}},
      .windows = {{.id = 5,
                   .on_screen = true,
                   .frame = {600, 100, 400, 300},
                   .owner = platform::ScreenWindowOwner{.pid = 100, .bundle_id = "zoom", .app_name = "Zoom"},
                   .title = "Zoom Meeting"}}};
};

TEST_F(ScreenshotCaptureTest, ComposesAWindowFromItsSegments) {
  // The images are handed out in the order queued, which has to be the order of the segments, each
  // in its segment's size.
  screen.queue_window_images({solid(120, 300, 10), solid(280, 300, 20)});
  auto before = wall_clock_ms();
  auto frame = capture_source_frame(context(), chosen(), "s");
  ASSERT_TRUE(frame) << frame.error().message;
  EXPECT_GE(frame->captured_at_ms, before);
  EXPECT_EQ(frame->width, 400u);
  EXPECT_EQ(frame->height, 300u);
  EXPECT_EQ(frame->pixels[0], 10);
  EXPECT_EQ(frame->pixels[119 * 4], 10);
  // A pixel's offset is (row * 400 + column) * 4. Column 119 is the last from the first image and
  // column 120 the first from the second; the next check reads the last pixel of the frame.
  EXPECT_EQ(frame->pixels[120 * 4], 20);
  EXPECT_EQ(frame->pixels[(299 * 400 + 399) * 4], 20);
  const auto requests = screen.window_requests();
  ASSERT_EQ(requests.size(), 2u);
  // The screen is asked for crops relative to the window, not to a display: the second segment
  // starts at 120 here, although its crop within the right display starts at 0.
  EXPECT_EQ(requests[0].crop, (ScreenRect{0, 0, 120, 300}));
  EXPECT_EQ(requests[1].crop, (ScreenRect{120, 0, 280, 300}));

  // Partly off the displays: what lies on none stays zero.
  content.windows[0].frame = {1240, 100, 400, 300};
  // The window now spans x 1240 to 1640 and the displays end at 1440, so only its first 200
  // columns are on a display and a single image is read.
  screen.set_content(content);
  screen.queue_window_images({solid(200, 300, 30)});
  frame = capture_source_frame(context(), chosen(), "s");
  ASSERT_TRUE(frame) << frame.error().message;
  EXPECT_EQ(frame->pixels[199 * 4], 30);
  EXPECT_EQ(frame->pixels[200 * 4 + 3], 0);

  // Mirrored displays: the first segment's image is the window's.
  content.displays = {content.displays[0], content.displays[0]};
  // Both displays now cover x 0 to 720, so the window is moved wholly inside them. Each yields a
  // full-size segment, and blue 40 against 50 shows which image was kept.
  content.windows[0].frame = {100, 100, 400, 300};
  screen.set_content(content);
  screen.queue_window_images({solid(400, 300, 40), solid(400, 300, 50)});
  frame = capture_source_frame(context(), chosen(), "s");
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->pixels[0], 40);
}

TEST_F(ScreenshotCaptureTest, AWindowThatChangesOrShowsNothingIsUnavailable) {
  // Chosen once from the unchanged content; each case then captures this same choice against a
  // screen that has changed.
  auto window = chosen();
  struct Case {
    std::string name;
    std::function<void(platform::ScreenContent&)> change;
    // Whether a window changed so before the capture is not the chosen one any more.
    bool gone = true;
  };
  // A moved or resized window fails only when the change falls within the capture, since its
  // pixels may then mix two states. The other changes also make a capture started afterwards fail,
  // which the second half of the loop checks.
  const std::vector<Case> cases = {
      {"moved by one point", [](platform::ScreenContent& c) { c.windows[0].frame.x += 1; }, false},
      {"resized", [](platform::ScreenContent& c) { c.windows[0].frame.height -= 1; }, false},
      {"closed", [](platform::ScreenContent& c) { c.windows.clear(); }},
      {"closed and opened again", [](platform::ScreenContent& c) { c.windows[0].id = 6; }},
      {"hidden", [](platform::ScreenContent& c) { c.windows[0].on_screen = false; }},
      {"159 wide", [](platform::ScreenContent& c) { c.windows[0].frame.width = 159; }},
  };
  for (const auto& c : cases) {
    auto changed = content;
    c.change(changed);
    screen.set_content(content);
    screen.queue_window_images({solid(120, 300, 10), solid(280, 300, 20)});
    // The window is still as chosen when the capture starts and changes while its image is read,
    // so only the check after the image can notice.
    screen.on_capture([&] { screen.set_content(changed); });
    EXPECT_EQ(capture_source_frame(context(), window, "s").error().message, kWindowUnavailable) << c.name;
    // The hook refers to `changed`, which lives for one pass of the loop, so it is removed before
    // that ends. The second attempt then meets a change made beforehand.
    screen.on_capture(nullptr);
    if (!c.gone) continue;
    screen.set_content(changed);
    EXPECT_EQ(capture_source_frame(context(), window, "s").error().message, kWindowUnavailable) << c.name;
    // A capture of this window reads two segments, so an odd total would mean that an attempt
    // stopped after one image.
    EXPECT_TRUE(screen.window_requests().size() % 2 == 0) << c.name << ": captured a window it did not find";
  }
  screen.set_content(content);
  // 5000 * 3356 is 16,780,000 pixels, just over the 4096 * 4096 = 16,777,216 allowed. The whole
  // window counts, not the part on the displays, which is only 840 * 800 here.
  content.windows[0].frame.width = 5000;
  content.windows[0].frame.height = 3356;
  screen.set_content(content);
  EXPECT_EQ(capture_source_frame(context(), chosen(), "s").error().message, kResolutionLimit);
}

TEST_F(ScreenshotCaptureTest, ReadsAWindowAgainUntilItShowsSomething) {
  auto window = content.windows[0];
  window.frame = {100, 100, 400, 300};
  const WindowSegment segment = window_segments(window.frame, content.displays).at(0);
  // The first three answers are each unusable in another way: fully transparent, a failure, and
  // one column too narrow. Each leads to another read instead of an error, so the fourth image is
  // the result and four requests are counted.
  screen.queue_window_images({solid(400, 300, 1, 0), std::unexpected(ScreenFailure{ScreenFailureKind::InvalidConfiguration, "unmapped"}),
                              solid(399, 300, 2), solid(400, 300, 3)});
  auto image = capture_window_stream(context(), window, segment, std::chrono::steady_clock::now() + 10s);
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->pixels[0], 3);
  EXPECT_EQ(screen.window_requests().size(), 4u);

  // With nothing visible by the deadline, the answer is that the window is unavailable, not that
  // the capture timed out.
  screen.queue_window_images({solid(400, 300, 1, 0)});
  EXPECT_EQ(capture_window_stream(context(), window, segment, std::chrono::steady_clock::now() + 100ms).error().message,
            kWindowUnavailable);
}

TEST_F(ScreenshotCaptureTest, ChecksADisplayBeforeAndAfterItsImage) {
  screen.set_display_image(solid(720, 900, 7));
  auto frame = capture_source_frame(context(), monitor(1), "s");
  ASSERT_TRUE(frame) << frame.error().message;
  EXPECT_EQ(frame->width, 720u);
  EXPECT_EQ(frame->pixels[0], 7);

  // The same missing display gives three texts: changed during the capture when it goes while the
  // image is read, unavailable when capture_source_frame no longer finds it, and disconnected when
  // capture_display_frame is called directly.
  auto gone = content;
  gone.displays.pop_back();
  const auto right = monitor(1);
  screen.on_capture([&] { screen.set_content(gone); });
  EXPECT_EQ(capture_source_frame(context(), right, "s").error().message, kMonitorChangedDuringCapture);
  screen.on_capture(nullptr);
  EXPECT_EQ(capture_source_frame(context(), right, "s").error().message, kMonitorUnavailable);
  EXPECT_EQ(capture_display_frame(context(), right).error().message, kMonitorDisconnected);
  screen.set_content(content);

  struct Case {
    std::string name;
    platform::ScreenResult<ScreenImage> image;
    std::string_view text;
  };
  // An image of another size and a SizeChanged failure share one text. The short image claims 720
  // * 900 pixels, which need 2,592,000 bytes, but holds 16, so it must be refused before its
  // pixels are read.
  const std::vector<Case> cases = {
      {"another size", solid(720, 899, 7), kDimensionsChanged},
      {"a short image", ScreenImage{std::vector<std::uint8_t>(16), 720, 900}, kInvalidDimensions},
      {"resized meanwhile", std::unexpected(ScreenFailure{ScreenFailureKind::SizeChanged, ""}), kDimensionsChanged},
      {"own windows shown", std::unexpected(ScreenFailure{ScreenFailureKind::OwnWindowsShown, ""}), kOverlaysNotExcluded},
      {"no answer", std::unexpected(ScreenFailure{ScreenFailureKind::Timeout, ""}), kCaptureTimedOut},
      {"refused", std::unexpected(ScreenFailure{ScreenFailureKind::PermissionDenied, ""}), kPermissionMissing},
      {"lost", std::unexpected(ScreenFailure{ScreenFailureKind::ContentUnavailable, ""}), kCaptureFailed},
  };
  for (const auto& c : cases) {
    screen.set_display_image(c.image);
    EXPECT_EQ(capture_source_frame(context(), monitor(), "s").error().message, c.text) << c.name;
  }
  // The screen still answers with the last case's failure, whose text is kCaptureFailed, so the
  // timeout text can only come from the deadline.
  const auto passed = std::chrono::steady_clock::now();
  EXPECT_EQ(capture_display_frame(context(), monitor(), passed).error().message, kCaptureTimedOut);
}

TEST_F(ScreenshotCaptureTest, TheSelfChecksDisplayImageKeepsEverythingAndIsCheckedAroundIt) {
  screen.set_display_image(solid(720, 900, 7));
  auto image = capture_fixture_display(context(), monitor(1));
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->width, 720u);
  // The self-check's image keeps this process's own windows, whereas the normal display capture
  // asks the screen to leave them out.
  EXPECT_FALSE(screen.last_excluded_own());
  ASSERT_TRUE(capture_display_frame(context(), monitor(1)));
  EXPECT_TRUE(screen.last_excluded_own());

  auto gone = content;
  gone.displays.pop_back();
  const auto right = monitor(1);
  screen.on_capture([&] { screen.set_content(gone); });
  EXPECT_EQ(capture_fixture_display(context(), right).error().message, kMonitorChangedDuringCapture);
  screen.on_capture(nullptr);
  EXPECT_EQ(capture_fixture_display(context(), right).error().message, kMonitorDisconnected);
  screen.set_content(content);
  screen.set_display_image(std::unexpected(ScreenFailure{ScreenFailureKind::Timeout, ""}));
  // The self-check words a timeout in its own way, unlike the kCaptureTimedOut of a normal
  // capture.
  EXPECT_EQ(capture_fixture_display(context(), right).error().message, "Synthetic display control timed out");
  // 5120 * 2880 is 14,745,600 pixels and within the limit; 5120 * 3300 is 16,896,000 and beyond
  // it.
  content.displays = {{.id = 1, .width = 5120, .height = 2880}, {.id = 2, .x = 5120, .width = 5120, .height = 3300}};
  screen.set_content(content);
  screen.set_display_image(solid(5120, 2880, 9));
  EXPECT_TRUE(capture_fixture_display(context(), monitor(0)));
  EXPECT_EQ(capture_fixture_display(context(), monitor(1)).error().message, kResolutionLimit);
}

TEST_F(ScreenshotCaptureTest, KeepsToThePixelLimit) {
  // The limit is inclusive: 4096 * 4096 is exactly 16,777,216 pixels and passes, while one more
  // column makes 16,781,312 and is refused.
  content.displays = {{.id = 1, .width = 4096, .height = 4096}, {.id = 2, .x = 4096, .width = 4097, .height = 4096}};
  screen.set_content(content);
  screen.set_display_image(solid(4096, 4096, 9));
  auto frame = capture_source_frame(context(), monitor(0), "s");
  ASSERT_TRUE(frame) << frame.error().message;
  EXPECT_EQ(frame->pixels.size(), 4096u * 4096 * 4);
  EXPECT_EQ(capture_source_frame(context(), monitor(1), "s").error().message, kResolutionLimit);
}

TEST_F(ScreenshotCaptureTest, TheSelfChecksAnswerAsWithNothingSealed) {
  screen.set_display_image(solid(720, 900, 7));
  // The whole-monitor cases' numbers in the UI check state are not the whole-monitor check,
  // which the capture family's record runs (sealed_monitor_capture_test.cpp).
  for (auto [mode, text] : std::vector<std::pair<int, std::string_view>>{
           {5, kSealedRecordingSourceNotReady}, {6, ""}, {7, kSealedRecordingSourceNotReady}, {8, ""}}) {
    sealed_case::install_ui_check_state(sealed_case::UiCheckState{.mode = mode});
    // Queued for the window capture at the end of the pass, which must succeed in every mode, also
    // in those that refuse the monitor.
    screen.queue_window_images({solid(120, 300, 10), solid(280, 300, 20)});
    auto frame = capture_source_frame(context(), monitor(), "s");
    EXPECT_EQ(frame ? "" : frame.error().message, text) << mode;
    EXPECT_TRUE(capture_source_frame(context(), chosen(), "s")) << mode;
  }
  sealed_case::install_ui_check_state(sealed_case::UiCheckState{.mode = 3});
  EXPECT_TRUE(capture_source_frame(context(), monitor(), "s"));
  // The state is not part of the capture context, so it would outlast this test if it were not
  // removed.
  sealed_case::install_ui_check_state(std::nullopt);
}

TEST_F(ScreenshotCaptureTest, TheRecordingUiCaseTakesItsFixtureWindowAloneForItsMeeting) {
  // The window belongs to process 1, this process itself. It spans x 64 to 704, inside the left
  // display, so one image covers it.
  content.windows.push_back({.id = 9,
                             .on_screen = true,
                             .frame = {64, 64, 640, 480},
                             .owner = platform::ScreenWindowOwner{.pid = 1, .bundle_id = "quorvil"},
                             .title = "fixture"});
  screen.set_content(content);
  // The case as the capture family runs it: its record, no UI check mode.
  sealed_case::UiCheckCase record;
  record.which = 5;
  ASSERT_TRUE(sealed_case::init_capture_check_state(record));
  const auto shown = monitor();
  auto state = sealed_case::initial_recording_ui_case("/root", 41, false, false);
  state.armed = state.lease = true;
  state.session_id = "s";
  // Copied from the listed monitor, because the case answers only for that monitor and for session
  // "s"; the refusals further down vary one of the two at a time.
  state.monitor = {.id = shown.id, .label = shown.label, .x = shown.x, .y = shown.y, .width = shown.width,
                   .height = shown.height};
  state.fixture_window = 9;
  ASSERT_TRUE(sealed_case::install_recording_ui_state(std::move(state)));

  screen.queue_window_images({solid(640, 480, 70)});
  auto frame = capture_source_frame(context(), shown, "s");
  ASSERT_TRUE(frame) << frame.error().message;
  // The monitor was asked for, but the frame has the fixture window's 640 by 480 and not the
  // display's 720 by 900.
  EXPECT_EQ(frame->width, 640u);
  EXPECT_EQ(frame->height, 480u);
  EXPECT_EQ(frame->pixels[0], 70);
  EXPECT_TRUE(sealed_case::recording_ui_state()->report.owned_frames_only);
  EXPECT_EQ(capture_source_frame(context(), shown, "another").error().message, kSealedRecordingSourceNotReady);
  EXPECT_EQ(capture_source_frame(context(), monitor(1), "s").error().message, kSealedRecordingSourceNotReady);
  // A window that went away is the fixture capture's failure.
  content.windows.pop_back();
  screen.set_content(content);
  EXPECT_EQ(capture_source_frame(context(), shown, "s").error().message, "fixture_capture_window_absent");

  // Both the state and the record are dropped, or later captures in this process would still be
  // answered by this case.
  sealed_case::clear_recording_ui_state();
  sealed_case::clear_ui_check_case();
}

TEST_F(ScreenshotCaptureTest, TheDialogGuardWaitsForTheMainThreadABoundedTime) {
  EXPECT_TRUE(check_owned_dialog(ui.app()));
  // A deadline that has already passed fails even with an idle main thread. An empty handle is a
  // different error, as there is no thread to ask.
  const auto passed = std::chrono::steady_clock::now();
  EXPECT_EQ(check_owned_dialog_until(ui.app(), passed).error().message, kDialogCheckTimedOut);
  EXPECT_EQ(check_owned_dialog(host::AppHandle{}).error().message, kDialogCheckUnavailable);

  // A main thread that stays busy past the deadline: the late answer is dropped.
  std::promise<void> release;
  // A shared future can be copied along with the lambda that holds it, which a plain future
  // cannot.
  auto busy = release.get_future().share();
  ASSERT_TRUE(ui.shell().run_on_main_thread([busy] { busy.wait(); }));
  EXPECT_EQ(check_owned_dialog_until(ui.app(), std::chrono::steady_clock::now() + 50ms).error().message,
            kDialogCheckTimedOut);
  // Frees the main thread, without which the next check would time out too. That check must
  // succeed, so the late answer to the abandoned one does no harm.
  release.set_value();
  EXPECT_TRUE(check_owned_dialog(ui.app()));
  // The context has no application, so the guard's error shows that a display capture passes
  // through the guard.
  EXPECT_EQ(capture_display_frame(CaptureContext{.screen = &screen}, monitor()).error().message, kDialogCheckUnavailable);
}

}  // namespace
}  // namespace quorvil::visual
