// The screen-context check's captures over a scripted screen: the fixture window found after
// it was listed late, each way the attempts run out, the display's positive and exclusion
// controls, and a holder of a frame that outlives its worker.
#include "selfcheck/visual_check/capture_controls.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "sealed_case/ui_check_case.h"
#include "platform/screen/fake/fake_screen_source.h"
#include "selfcheck/visual_check/visual_records.h"
#include "support/run_task.h"
#include "support/ui_fixture.h"
#include "selfcheck/fixture_marker.h"

namespace quorvil::selfcheck {
namespace {

using namespace std::chrono_literals;

const std::int32_t kOwnPid = static_cast<std::int32_t>(::getpid());
constexpr std::uint32_t kWindow = 0x1a00007;

// A grey image, with the marker's 16-pixel squares at (24, 24) when asked.
platform::ScreenImage picture(std::uint32_t width, std::uint32_t height, bool marker) {
  // Four bytes a pixel in the order blue, green, red, alpha; the loop below makes the alpha bytes
  // opaque.
  platform::ScreenImage image{std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0x80), width, height};
  for (std::size_t i = 3; i < image.bgra.size(); i += 4) image.bgra[i] = 255;
  // The marker is 8 by 8 squares, 128 pixels a side. From its start at (24, 24) it reaches pixel
  // 151, so a marked image must be at least 152 wide and high, or the writes run past the buffer.
  for (std::uint32_t y = 0; marker && y < 128; ++y) {
    for (std::uint32_t x = 0; x < 128; ++x) {
      // Squares are numbered row by row: the pixel at x = 40, y = 20 lies in row 1, column 2, and
      // takes bit 1 * 8 + 2 = 10.
      const bool set = fixture_marker_bit(static_cast<int>((y / 16) * 8 + x / 16));
      std::uint8_t* p = image.bgra.data() + ((std::size_t{24} + y) * width + 24 + x) * 4;
      p[0] = set ? 0xd4 : 0x3c;
      p[1] = set ? 0x00 : 0xd9;
      p[2] = set ? 0xe9 : 0x12;
    }
  }
  return image;
}

// Gives a test a running loop, a check record and a screen that lists one window of this process
// and one display, both showing the marker. A test then changes the thing it is about. The helpers
// turn a result into a word or its error code, so that outcomes are compared as text.
class CaptureControlsTest : public ::testing::Test {
 protected:
  CaptureControlsTest() {
    ui.start_loop();
    sealed_case::UiCheckCase record;
    record.which = 3;
    EXPECT_TRUE(sealed_case::init_capture_check_state(record));
    screen.set_content(content);
    screen.queue_window_images({picture(640, 480, true)});
    screen.set_display_image(picture(1280, 800, true));
  }
  ~CaptureControlsTest() override { sealed_case::clear_ui_check_case(); }

  CaptureControls controls() {
    // Built anew for each call, so a later change of `observer` reaches the next capture.
    return {{.app = ui.app(), .screen = &screen, .own_pid = kOwnPid}, observer, 30s};
  }
  FixtureWindow fixture(std::uint32_t number = kWindow) {
    // No shell stands behind this handle: the captures here need the window's process and number,
    // not a real window.
    return FixtureWindow(host::AppHandle{}, static_cast<std::uint32_t>(kOwnPid), number);
  }
  visual::CaptureMonitor display() {
    auto listed = visual::list_capture_monitors(controls().context);
    EXPECT_TRUE(listed && listed->size() == 1);
    return listed->front();
  }
  std::string captured(VisualCheckReport& report, std::uint32_t number = kWindow) {
    const auto held = fixture(number);
    auto frame = testing::run(capture_fixture(controls(), held, report), 60s);
    return frame ? "captured" : frame.error().message;
  }
  std::string positive(VisualCheckReport& report) {
    const auto held = fixture();
    auto shown = testing::run(run_positive_control(controls(), held, display(), report), 60s);
    return shown ? "shown" : shown.error().message;
  }
  std::string excluded(VisualCheckReport& report) {
    auto left_out = testing::run(run_exclusion_control(controls(), display(), report), 60s);
    return left_out ? "excluded" : left_out.error().message;
  }
  void list_window_without(int times) {
    // A queued listing answers one attempt, after which `content` is listed again: with three
    // queued, the fourth attempt finds the window.
    auto empty = content;
    empty.windows.clear();
    for (int i = 0; i < times; ++i) screen.queue_content(empty);
  }

  testing::UiFixture ui;
  platform::fake::FakeScreenSource screen;
  platform::ScreenContent content{
      .displays = {{.id = 1, .x = 0, .y = 0, .width = 1280, .height = 800}},
      .windows = {{.id = kWindow,
                   .on_screen = true,
                   .frame = {64, 64, 640, 480},
                   .owner = platform::ScreenWindowOwner{.pid = kOwnPid, .bundle_id = "quorvil"},
                   .title = "Quorvil synthetic visual acceptance"}}};
  std::function<void(const std::shared_ptr<const void>&)> observer;
};

TEST_F(CaptureControlsTest, AWindowListedLateIsCapturedAndEveryAttemptCounted) {
  list_window_without(3);
  VisualCheckReport report;
  EXPECT_EQ(captured(report), "captured");
  EXPECT_EQ(report.capture_attempts, 4u);
  EXPECT_TRUE(report.fixture_owned && report.fixture_marker_present);
  EXPECT_EQ(screen.window_requests().back().window, kWindow);
}

TEST_F(CaptureControlsTest, TheAttemptsRunOutWithTheirOwnCodes) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::uint32_t number;
    std::string code;
    std::uint64_t attempts;
  };
  // The first two cases could still come right, so all ten attempts are used; a wrong owner, a
  // missing number or a refused permission ends the capture at the first.
  const Case cases[] = {
      {"never listed", [this] { list_window_without(10); }, kWindow, "fixture_readiness_exhausted", 10},
      {"never showing the marker", [this] { screen.queue_window_images({picture(640, 480, false)}); },
       kWindow, "visual_fixture_marker_missing", 10},
      {"another program's window",
       [this] {
         auto other = content;
         other.windows[0].owner->pid = kOwnPid + 1;
         screen.set_content(other);
       },
       kWindow, "fixture_capture_wrong_owner", 1},
      {"no window number", [] {}, 0, "fixture_capture_wrong_owner", 1},
      {"capture refused", [this] { screen.set_allowed(false); }, kWindow, "fixture_capture_permission_required",
       1},
  };
  for (const auto& c : cases) {
    // An arrangement stays on the screen after its case, so content, permission and image are set
    // back before the next.
    screen.set_content(content);
    screen.set_allowed(true);
    screen.queue_window_images({picture(640, 480, true)});
    c.arrange();
    VisualCheckReport report;
    EXPECT_EQ(captured(report, c.number), c.code) << c.name;
    EXPECT_EQ(report.capture_attempts, c.attempts) << c.name;
    EXPECT_FALSE(report.fixture_owned) << c.name;
  }
}

TEST_F(CaptureControlsTest, TheDisplayShowsTheMarkerWithTheProgramAndNotWithoutIt) {
  VisualCheckReport report;
  EXPECT_EQ(positive(report), "shown");
  EXPECT_FALSE(screen.last_excluded_own());
  // Releasing the pixels is part of the result: the display image must not be held once the marker
  // has been looked for.
  EXPECT_TRUE(report.display_positive_control && report.display_pixels_released);
  // The capture screen context takes still shows the marker: the program was not left out.
  EXPECT_EQ(excluded(report), "visual_app_exclusion_failed");
  // The request did ask for the program to be left out; the failure comes from the marker found in
  // the image.
  EXPECT_TRUE(screen.last_excluded_own());
  screen.set_display_image(picture(1280, 800, false));
  EXPECT_EQ(excluded(report), "excluded");
  EXPECT_TRUE(report.app_excluded && report.display_pixels_released);
}

TEST_F(CaptureControlsTest, ACoveredFixtureOrADisplayOfAnotherSizeShowsNoMarker) {
  VisualCheckReport report;
  screen.set_display_image(picture(1280, 800, false));
  EXPECT_EQ(positive(report), "visual_fixture_not_visible");
  EXPECT_FALSE(report.display_positive_control);
  // One row short of the display's 800. The marker is there, yet the size alone makes the control
  // fail, with a code of its own.
  screen.set_display_image(picture(1280, 799, true));
  EXPECT_EQ(positive(report), "visual_display_control_failed");
}

TEST_F(CaptureControlsTest, AHolderLeftOfAFrameIsSeenAndFailsTheContract) {
  std::vector<std::shared_ptr<const void>> kept;
  // The copy in `kept` keeps a reference to the pixels, so they cannot count as released.
  observer = [&kept](const std::shared_ptr<const void>& frame) { kept.push_back(frame); };
  VisualCheckReport report;
  EXPECT_EQ(positive(report), "shown");
  EXPECT_FALSE(report.display_pixels_released);
  const auto held = fixture();
  auto frame = testing::run(capture_fixture(controls(), held, report), 60s);
  ASSERT_TRUE(frame);
  // The test's own hold on the frame is moved into the encoder; keeping it here would make the
  // test a holder too.
  auto encoded = testing::run(encode_fixture_screenshot(controls(), std::move(*frame), report), 60s);
  ASSERT_TRUE(encoded) << encoded.error().message;
  EXPECT_FALSE(report.fixture_pixels_released);
  // A signature of 64 by 36 points with three bytes each, 6912 in all.
  EXPECT_EQ(encoded->signature.size(), 64u * 36 * 3);
  EXPECT_EQ(report.fixture_bytes, encoded->png.size());
  kept.clear();

  // Released, the same frame passes; the holder alone makes the difference for the contract.
  observer = nullptr;
  VisualCheckReport released;
  auto again = testing::run(capture_fixture(controls(), held, released), 60s);
  ASSERT_TRUE(again);
  auto png = testing::run(encode_fixture_screenshot(controls(), std::move(*again), released), 60s);
  ASSERT_TRUE(png);
  EXPECT_TRUE(released.fixture_pixels_released);
  // The holder changes the released flag and nothing in the picture: both runs give the same PNG
  // bytes.
  EXPECT_EQ(png->png, encoded->png);
}

}  // namespace
}  // namespace quorvil::selfcheck
