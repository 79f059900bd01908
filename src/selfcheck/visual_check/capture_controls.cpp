#include "selfcheck/visual_check/capture_controls.h"

#include <unistd.h>

#include <optional>
#include <utility>

#include "core/screenshot_images.h"
#include "selfcheck/check_code.h"
#include "selfcheck/visual_check/visual_storage.h"
#include "selfcheck/worker_call.h"
#include "visual/display_capture.h"
#include "selfcheck/fixture_marker_detection.h"
#include "selfcheck/fixture_window_capture.h"
#include "visual/frame_preview.h"

namespace quorvil::selfcheck {
namespace {

using Clock = std::chrono::steady_clock;
using Failure = FixtureCaptureFailure;
using Attempt = std::expected<visual::WindowImage, Failure>;

constexpr auto kRetryPause = std::chrono::milliseconds(100);
constexpr std::uint64_t kFixtureAttempts = 10;
constexpr int kPositiveAttempts = 3;
constexpr std::size_t kScreenshotBudget = 4'194'304;

bool fixture_is_ours(const FixtureWindow& fixture) {
  return is_visual_check_active() && fixture.pid() == static_cast<std::uint32_t>(::getpid()) &&
         fixture.window_number() != 0;
}

core::Task<void> pause_until(Clock::time_point deadline) {
  const auto now = Clock::now();
  if (now < deadline) co_await core::sleep_for(std::min<Clock::duration>(kRetryPause, deadline - now));
}

// A frame of the display's size holds the marker or not; released: no holder left once the
// worker let it go.
struct DisplayLook {
  bool marker = false;
  bool right_size = false;
  bool released = false;
};

DisplayLook look_at(const CaptureControls& controls, visual::CapturedScreenFrame captured,
                    const visual::CaptureMonitor& display) {
  auto frame = std::make_shared<const visual::CapturedScreenFrame>(std::move(captured));
  std::weak_ptr<const visual::CapturedScreenFrame> weak = frame;
  DisplayLook look;
  look.right_size = frame->width == display.width && frame->height == display.height;
  look.marker = look.right_size && find_fixture_marker(*frame);
  if (controls.frame_observer) controls.frame_observer(frame);
  frame.reset();
  look.released = weak.expired();
  return look;
}

visual::CapturedScreenFrame frame_of(platform::ScreenImage image) {
  return {.captured_at_ms = visual::wall_clock_ms(), .pixels = std::move(image.bgra), .width = image.width,
          .height = image.height};
}

}  // namespace

core::Task<core::Result<SharedFrame>> capture_fixture(const CaptureControls& controls, const FixtureWindow& fixture,
                                                      VisualCheckReport& report) {
  const auto deadline = Clock::now() + controls.fixture_limit;
  std::uint64_t attempts = 0;
  while (true) {
    if (Clock::now() >= deadline) co_return check_failure("fixture_capture_deadline");
    if (attempts >= kFixtureAttempts) co_return check_failure("fixture_capture_attempts_exhausted");
    report.capture_attempts = ++attempts;
    auto work = [&controls, &fixture, deadline]() -> Attempt {
      if (!fixture_is_ours(fixture)) return std::unexpected(Failure::WrongOwner);
      return capture_fixture_window(controls.context, fixture.window_number(), deadline);
    };
    auto outcome = co_await on_worker(std::move(work));
    if (!outcome) co_return check_failure("visual_fixture_worker_failed");
    if (*outcome) {
      visual::CapturedScreenFrame frame{.captured_at_ms = 0, .pixels = std::move((*outcome)->pixels),
                                        .width = (*outcome)->width, .height = (*outcome)->height};
      if (find_fixture_marker(frame)) {
        report.fixture_owned = true;
        report.fixture_marker_present = true;
        co_return std::make_shared<const visual::RawImage>(
            visual::RawImage{frame.width, frame.height, std::move(frame.pixels)});
      }
      if (attempts >= kFixtureAttempts) co_return check_failure("visual_fixture_marker_missing");
    } else {
      const Failure failure = outcome->error();
      if (failure != Failure::WindowAbsent && failure != Failure::WindowOffscreen) {
        co_return check_failure(fixture_capture_failure_text(failure));
      }
      if (Clock::now() >= deadline) co_return check_failure("fixture_capture_deadline");
      if (attempts >= kFixtureAttempts) co_return check_failure("fixture_readiness_exhausted");
    }
    co_await pause_until(deadline);
  }
}

core::Task<core::Status> run_positive_control(const CaptureControls& controls, const FixtureWindow& fixture,
                                              const visual::CaptureMonitor& display, VisualCheckReport& report) {
  for (int attempt = 1; attempt <= kPositiveAttempts; ++attempt) {
    auto work = [&controls, &fixture, &display]() -> std::optional<DisplayLook> {
      if (!fixture_is_ours(fixture)) return std::nullopt;
      auto image = visual::capture_fixture_display(controls.context, display);
      if (!image) return std::nullopt;
      return look_at(controls, frame_of(std::move(*image)), display);
    };
    auto outcome = co_await on_worker(std::move(work));
    if (!outcome) co_return check_failure("visual_display_worker_failed");
    if (!*outcome) co_return check_failure("visual_display_control_failed");
    if ((*outcome)->marker) {
      report.display_positive_control = true;
      report.display_pixels_released = (*outcome)->released;
      co_return core::ok();
    }
    if (attempt < kPositiveAttempts) co_await core::sleep_for(kRetryPause);
  }
  co_return check_failure("visual_fixture_not_visible");
}

core::Task<core::Status> run_exclusion_control(const CaptureControls& controls, const visual::CaptureMonitor& display,
                                               VisualCheckReport& report) {
  auto work = [&controls, &display]() -> std::optional<DisplayLook> {
    auto frame = visual::capture_display_frame(controls.context, display);
    if (!frame) return std::nullopt;
    return look_at(controls, std::move(*frame), display);
  };
  auto outcome = co_await on_worker(std::move(work));
  if (!outcome) co_return check_failure("visual_exclusion_worker_failed");
  if (!*outcome) co_return check_failure("visual_exclusion_capture_failed");
  if (!(*outcome)->right_size || (*outcome)->marker) co_return check_failure("visual_app_exclusion_failed");
  report.app_excluded = true;
  report.display_pixels_released = report.display_pixels_released && (*outcome)->released;
  co_return core::ok();
}

core::Task<core::Result<EncodedFixture>> encode_fixture_screenshot(const CaptureControls& controls, SharedFrame frame,
                                                                   VisualCheckReport& report) {
  EncodedFixture encoded;
  encoded.signature = visual::downsample_frame_rgb(*frame, visual::kPreviewWidth, visual::kPreviewHeight);
  std::weak_ptr<const visual::RawImage> weak = frame;
  auto work = [&controls, held = std::move(frame)]() mutable {
    auto png = core::encode_frame_png_within_budget(held->pixels, held->width, held->height, kScreenshotBudget);
    if (controls.frame_observer) controls.frame_observer(held);
    held.reset();
    return png;
  };
  auto png = co_await on_worker(std::move(work));
  if (!png) co_return check_failure("visual_encode_worker_failed");
  if (!*png) co_return check_failure("visual_encode_failed");
  report.fixture_pixels_released = weak.expired();
  encoded.png = std::move(**png);
  report.fixture_bytes = encoded.png.size();
  co_return encoded;
}

}  // namespace quorvil::selfcheck
