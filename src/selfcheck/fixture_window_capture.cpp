/*
 * Takes a picture of one of the program's own windows and reduces each way it can go wrong to one
 * enum value. The entry point runs the preliminary checks in order (calling thread, OS support,
 * permission, deadline, open dialogs), then hands one time limit to the internal capture, which
 * finds the window in the screen content, checks its owner and size, and requests the image. Two
 * time points travel together: the limit bounds the native calls, while the caller's deadline
 * decides which timeout is reported.
 */
#include "selfcheck/fixture_window_capture.h"

#include <array>
#include <cmath>

#include "visual/capture_texts.h"
#include "visual/captured_frame.h"
#include "visual/owned_dialog_guard.h"

namespace quorvil::selfcheck {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Failure = FixtureCaptureFailure;
using visual::CaptureContext;
using visual::WindowImage;

// Indexed by the enum's numeric value, from WorkerRequired at 0 to Deadline at 16, so an entry
// added or moved here needs the same change in FixtureCaptureFailure.
constexpr std::array<std::string_view, 17> kTexts = {
    "fixture_capture_worker_required",    "fixture_capture_os_unsupported",
    "fixture_capture_permission_required", "fixture_capture_owned_dialog",
    "fixture_capture_ui_unavailable",     "fixture_capture_ui_timeout",
    "fixture_capture_window_absent",      "fixture_capture_wrong_owner",
    "fixture_capture_window_offscreen",   "fixture_capture_dimensions_invalid",
    "fixture_capture_content_failed",     "fixture_capture_filter_failed",
    "fixture_capture_configuration_failed", "fixture_capture_native_failed",
    "fixture_capture_pixel_copy_failed",  "fixture_capture_native_timeout",
    "fixture_capture_deadline"};

std::unexpected<Failure> failed(Failure failure) { return std::unexpected(failure); }

// The 12-second cap, or the caller's deadline when that came first.
Failure timed_out(Clock::time_point deadline) { return Clock::now() >= deadline ? Failure::Deadline : Failure::NativeTimeout; }

std::expected<WindowImage, Failure> capture(const CaptureContext& context, std::uint32_t window_id,
                                            Clock::time_point deadline, Clock::time_point limit) {
  auto content = context.screen->content(limit);
  if (!content) {
    if (content.error().kind == platform::ScreenFailureKind::Timeout) return failed(timed_out(deadline));
    visual::map_native_capture_error(context, "fixture_content", content.error());
    return failed(Failure::ContentFailed);
  }
  // Points into `content`, which has to stay alive until the last use of the window and its frame.
  const platform::ScreenWindow* window = nullptr;
  for (const auto& candidate : content->windows) {
    if (candidate.id == window_id) window = &candidate;
  }
  if (!window) return failed(Failure::WindowAbsent);
  if (!window->owner || window->owner->pid != context.own_pid) return failed(Failure::WrongOwner);
  if (!window->on_screen) return failed(Failure::WindowOffscreen);
  const auto& frame = window->frame;
  // NaN and infinity are turned away before the conversion to whole pixels; `!(x > 0)` covers zero
  // and negative sizes.
  if (!std::isfinite(frame.width) || !std::isfinite(frame.height) || !(frame.width > 0) || !(frame.height > 0)) {
    return failed(Failure::DimensionsInvalid);
  }
  const auto width = visual::window_pixels(frame.width);
  const auto height = visual::window_pixels(frame.height);
  // Widened before multiplying: 65536 by 65536 is 4294967296, which 32 bits would wrap to 0.
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels == 0 || pixels > visual::kMaxFramePixels) return failed(Failure::DimensionsInvalid);
  auto image = context.screen->capture_window(window_id, {0, 0, frame.width, frame.height}, width, height, limit, {});
  if (!image) {
    if (image.error().kind == platform::ScreenFailureKind::Timeout) return failed(timed_out(deadline));
    visual::map_native_capture_error(context, "capture_image", image.error());
    return failed(Failure::NativeFailed);
  }
  // Four bytes per pixel with no row padding: an 800 by 600 image must hold exactly 1920000 bytes.
  if (image->width != width || image->height != height || image->bgra.size() != pixels * 4) {
    return failed(Failure::DimensionsInvalid);
  }
  // An image that arrives after the limit is dropped, even when it is complete.
  if (Clock::now() >= limit) return failed(timed_out(deadline));
  return WindowImage{std::move(image->bgra), width, height};
}

}  // namespace

std::string_view fixture_capture_failure_text(FixtureCaptureFailure failure) {
  return kTexts[static_cast<std::size_t>(failure)];
}

std::expected<WindowImage, FixtureCaptureFailure> capture_fixture_window(const CaptureContext& context,
                                                                         std::uint32_t window_id,
                                                                         Clock::time_point deadline) {
  if (context.app.shell && context.app.shell->is_main_thread()) return failed(Failure::WorkerRequired);
  if (!visual::ensure_screenshot_os_supported()) return failed(Failure::OsUnsupported);
  if (!context.screen->capture_allowed()) return failed(Failure::PermissionRequired);
  if (Clock::now() >= deadline) return failed(Failure::Deadline);
  if (auto guard = visual::check_owned_dialog_until(context.app, std::min(deadline, Clock::now() + 3s)); !guard) {
    if (guard.error().message == visual::kCloseDialog) return failed(Failure::OwnedDialog);
    if (guard.error().message == visual::kDialogCheckTimedOut) return failed(Failure::UiTimeout);
    return failed(Failure::UiUnavailable);
  }
  // The clock is read again because the dialog check may have used up to 3 seconds. The 12 seconds
  // start here: with 60 seconds left the limit is 12 seconds away, with 5 left it is the deadline
  // itself.
  const auto now = Clock::now();
  if (now >= deadline) return failed(Failure::Deadline);
  return capture(context, window_id, deadline, std::min(deadline, now + 12s));
}

}  // namespace quorvil::selfcheck
